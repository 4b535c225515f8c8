#pragma once
// Everything a view needs: entities and contexts, element builders and
// styles, windows, focus, actions and key bindings. A render function reads
// like the description of its view:
//
//   AnyElement Toast::render(Window&, Context<Toast>&) {
//     return div().id("toast").absolute().right(px(20)).bottom(px(20))
//         .py(rem(0.5f)).px(rem(0.75f)).rounded(8).bg(rgb(0x222229))
//         .border(1).border_color(rgb(0x35353f)).text_size(rem(0.75f))
//         .child(text_);
//   }
#include "ui/action.hpp"
#include "ui/app.hpp"
#include "ui/application.hpp"
#include "ui/custom_element.hpp"
#include "ui/elements.hpp"
#include "ui/focus.hpp"
#include "ui/input_handler.hpp"
#include "ui/keymap.hpp"
#include "ui/text_system.hpp"
#include "ui/virtual_list.hpp"
#include "ui/window.hpp"
