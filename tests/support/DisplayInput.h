#pragma once

#include <dlfcn.h>
#include <QChar>
#include <QPoint>

namespace jov::test {

// The mouse and keyboard of the display itself (the X server's test extension, loaded when the test
// runs): its clicks and keys come to the program through the window system's queue, as a person's
// do, not straight to a widget as QTest's. Usable() is false where the display has no such extension.
class DisplayInput {
 public:
  DisplayInput() {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11_ == nullptr || xtst_ == nullptr) return;
    open_ = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(::dlsym(x11_, "XCloseDisplay"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11_, "XSync"));
    keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(::dlsym(x11_, "XKeysymToKeycode"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
        ::dlsym(xtst_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        ::dlsym(xtst_, "XTestFakeButtonEvent"));
    key_ =
        reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(::dlsym(xtst_, "XTestFakeKeyEvent"));
    if (open_ && close_ && sync_ && keycode_ && motion_ && button_ && key_) display_ = open_(nullptr);
  }
  ~DisplayInput() {
    if (display_ != nullptr) close_(display_);
    if (xtst_ != nullptr) ::dlclose(xtst_);
    if (x11_ != nullptr) ::dlclose(x11_);
  }
  DisplayInput(const DisplayInput&) = delete;
  DisplayInput& operator=(const DisplayInput&) = delete;

  bool Usable() const { return display_ != nullptr; }
  // A left click at a point of the screen.
  void Click(const QPoint& global) {
    motion_(display_, -1, global.x(), global.y(), 0);
    button_(display_, 1, 1, 0);
    button_(display_, 1, 0, 0);
    sync_(display_, 0);
  }
  // A key pressed and let go: a lower-case letter, a digit or a blank, as the keyboard types it.
  void Type(QChar c) { Key(c.unicode()); }
  static constexpr unsigned long kTab = 0xff09;
  void Key(unsigned long keysym) {
    const unsigned code = keycode_(display_, keysym);
    key_(display_, code, 1, 0);
    key_(display_, code, 0, 0);
    sync_(display_, 0);
  }
  // A key pressed while a modifier is held down.
  static constexpr unsigned long kControl = 0xffe3;
  void KeyWith(unsigned long modifier, unsigned long keysym) {
    const unsigned held = keycode_(display_, modifier);
    key_(display_, held, 1, 0);
    Key(keysym);
    key_(display_, held, 0, 0);
    sync_(display_, 0);
  }

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
};

}  // namespace jov::test
