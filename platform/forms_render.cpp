/*
 * Draws the text screen into a fresh frame and returns it.
 */
#include "platform/forms_render.h"
namespace korax::forms {
Frame Renderer::compose() const { Frame f; screen_.renderInto(f); return f; }
}
