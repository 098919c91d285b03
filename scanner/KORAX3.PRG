"KORAX3.PRG: Schalter von scan, dem Virenscanner zu KORAX (libclamav)"
"Felder 3 und 4: alle Dateien, nicht nur Programme, Dokumente und Archive"
Alle Dateien
/ALL
"Felder 6 und 7: laufende Programme nicht prÅfen"
Kein Speichertest
/NOMEM
"Felder 9 und 10: EMS gibt es unter Linux nicht, der Schalter bleibt ohne Wirkung"
&EMS nicht benutzen
/NOEMS
"Felder 12 und 13: Archive und gepackte Dateien nicht entpacken"
&Archive nicht entpacken
/NOCOMP
"Feld 16: nur die Bootsektoren"
-
/BOOT
"Feld 18: mit Unterverzeichnissen"
/SUB
"Feld 20: alle lokalen Laufwerke"
/ADL
"Feld 22: alle Netzlaufwerke"
/ADN
"Felder 25, 27 und 29: sÑubern, lîschen, in ein Verzeichnis bewegen"
-
/CLEAN
"lîschen"
/DEL
"bewegen (das Verzeichnis folgt)"
/MOVE
