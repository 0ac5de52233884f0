#pragma once
// The Windows headers the window uses, and owners for the system's objects
// it makes, so that none is ever freed by hand.

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <memory>
#include <type_traits>

// windows.h makes MessageBox a macro, which would rename the surface's own
// operation in every file that sees it.
#ifdef MessageBox
#undef MessageBox
#endif

namespace zv::win {

struct TGdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using TFontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, TGdiDeleter>;

struct TMenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using TMenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuDeleter>;

// A window and, with it, its children; gone already is fine.
struct TWindowDeleter {
    void operator()(HWND window) const {
        if (IsWindow(window)) DestroyWindow(window);
    }
};
using TWindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDeleter>;

// A COM interface held once.
template <typename T>
struct TComRelease {
    void operator()(T* object) const { object->Release(); }
};
template <typename T>
using TComPtr = std::unique_ptr<T, TComRelease<T>>;

}  // namespace zv::win
