// SPDX-License-Identifier: GPL-2.0-or-later
// Fills the verdict cache's store that a real run of scan made (and so
// under scan's own key) with made-up records up to the cache's bound, for
// scan-cache-store-bench.sh: `count` states of clean files and as many
// digests of clean contents, all used now, after every record already
// there (appended, in key order, as fast as LMDB writes), and the last
// sweep long ago, so that the next run that writes sweeps it.  The records
// are made by the cache's own encoding.
//
// Usage: verdict_store_fill <store file> <count>
#include <lmdb.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "scanner/cache/verdict_record.h"

namespace {

using korax::scanner::ContentDigest;
using korax::scanner::FileIdentity;

bool put(MDB_txn* transaction, MDB_dbi table, const std::string& key, const std::string& value, unsigned flags) {
  MDB_val key_value{key.size(), const_cast<char*>(key.data())};
  MDB_val data{value.size(), const_cast<char*>(value.data())};
  return mdb_put(transaction, table, &key_value, &data, flags) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Aufruf: %s <Speicherdatei> <Anzahl>\n", argv[0]);
    return 2;
  }
  const long count = std::atol(argv[2]);
  const std::int64_t now = std::time(nullptr);
  MDB_env* environment = nullptr;
  if (mdb_env_create(&environment) != 0 || mdb_env_set_maxdbs(environment, 3) != 0 ||
      mdb_env_set_mapsize(environment, std::size_t{8} << 30) != 0 ||
      mdb_env_open(environment, argv[1], MDB_NOSUBDIR | MDB_NOSYNC, 0600) != 0) {
    std::fprintf(stderr, "%s: kein Speicher\n", argv[1]);
    return 1;
  }
  constexpr long kPerTransaction = 100'000;
  for (long done = 0; done < count; done += kPerTransaction) {
    MDB_txn* transaction = nullptr;
    MDB_dbi states = 0;
    MDB_dbi contents = 0;
    if (mdb_txn_begin(environment, nullptr, 0, &transaction) != 0 ||
        mdb_dbi_open(transaction, "states", 0, &states) != 0 || mdb_dbi_open(transaction, "contents", 0, &contents) != 0)
      return 1;
    for (long index = done; index < done + kPerTransaction && index < count; ++index) {
      // A device and digests above any real one, so that each record comes
      // after those there.
      const FileIdentity identity{static_cast<dev_t>(~0ull), static_cast<ino_t>(index + 1), 4096, {now - 86400, 0},
                                  {now - 86400, 0}};
      ContentDigest digest;
      digest.fill(0xFF);
      for (int byte = 0; byte < 8; ++byte)
        digest[digest.size() - 1 - static_cast<std::size_t>(byte)] = static_cast<unsigned char>(index >> (8 * byte));
      if (!put(transaction, states, korax::scanner::stateKeyOf(identity), korax::scanner::stateValueOf({true, true}, now),
               MDB_APPEND) ||
          !put(transaction, contents, korax::scanner::contentsKeyOf(digest), korax::scanner::contentsValueOf(now),
               MDB_APPEND))
        return 1;
    }
    if (done + kPerTransaction >= count) {
      MDB_dbi numbers = 0;
      if (mdb_dbi_open(transaction, "numbers", 0, &numbers) != 0 ||
          !put(transaction, numbers, "swept", korax::scanner::numberRecordOf(0, 8), 0))
        return 1;
    }
    if (mdb_txn_commit(transaction) != 0) return 1;
  }
  mdb_env_sync(environment, 1);
  mdb_env_close(environment);
  return 0;
}
