// The tray icon through Shell_NotifyIconW, owned by a hidden window of its own that receives
// the icon's mouse messages and the taskbar's restart (the icon is added again then). The
// icons are drawn here: a dot in the dashboard's state colour. Notices are the icon's balloon.

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cwchar>

#include "platform/win32_text.h"
#include "shell/tray.h"
#include "shell/tray_menu_windows.h"

namespace quorlin {
namespace {

constexpr wchar_t kClassName[] = L"QuorlinTrayWindow";
constexpr UINT kIconMessage = WM_APP + 40;
constexpr UINT kIconId = 1;
constexpr int kIconSize = 16;

COLORREF stateColour(TrayIcon icon) {
    switch (icon) {
        case TrayIcon::Connecting:
            return RGB(0xf5, 0x9e, 0x0b);  // amber
        case TrayIcon::Connected:
            return RGB(0x10, 0xb9, 0x81);  // green
        case TrayIcon::Disconnected:
            break;
    }
    return RGB(0x64, 0x74, 0x8b);  // slate
}

// A filled circle on a transparent square.
HICON drawStateIcon(TrayIcon icon) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = kIconSize;
    header.bV5Height = -kIconSize;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr)
        return nullptr;
    const COLORREF rgb = stateColour(icon);
    const uint32_t pixel = 0xFF000000u | (uint32_t{GetRValue(rgb)} << 16) |
                           (uint32_t{GetGValue(rgb)} << 8) | GetBValue(rgb);
    auto* pixels = static_cast<uint32_t*>(bits);
    const double centre = (kIconSize - 1) / 2.0, radius = kIconSize / 2.0 - 1;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const double dx = x - centre, dy = y - centre;
            pixels[y * kIconSize + x] = dx * dx + dy * dy <= radius * radius ? pixel : 0;
        }
    }
    HBITMAP mask = CreateBitmap(kIconSize, kIconSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON drawn = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return drawn;
}

void copyInto(wchar_t* target, size_t capacity, const std::string& text) {
    std::wstring wide = toWide(text);
    if (wide.size() >= capacity)
        wide.resize(capacity - 1);
    std::wmemcpy(target, wide.c_str(), wide.size() + 1);
}

class NotifyIconTray final : public Tray {
  public:
    explicit NotifyIconTray(TrayActions act) : act_(std::move(act)) {
        for (int i = 0; i < 3; ++i)
            icons_[i] = drawStateIcon(static_cast<TrayIcon>(i));
        taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
        HINSTANCE instance = GetModuleHandleW(nullptr);
        static const bool registered = [instance] {
            WNDCLASSEXW type{};
            type.cbSize = sizeof type;
            type.lpfnWndProc = &NotifyIconTray::windowProc;
            type.hInstance = instance;
            type.lpszClassName = kClassName;
            return RegisterClassExW(&type) != 0;
        }();
        if (registered)
            window_ = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                      nullptr, instance, this);
    }

    ~NotifyIconTray() override {
        if (added_) {
            NOTIFYICONDATAW data = baseData();
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (window_ != nullptr)
            DestroyWindow(window_);
        for (HICON icon : icons_) {
            if (icon != nullptr)
                DestroyIcon(icon);
        }
    }

    bool hostPresent() const override { return added_; }

    void show(const TrayView& view) override {
        view_ = view;
        shown_ = true;
        NOTIFYICONDATAW data = baseData();
        data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
        data.uCallbackMessage = kIconMessage;
        data.hIcon = icons_[static_cast<int>(view.icon)];
        copyInto(data.szTip, std::size(data.szTip), view.tooltip);
        if (added_) {
            Shell_NotifyIconW(NIM_MODIFY, &data);
            return;
        }
        add(data);
    }

    void notify(const TrayNotice& notice) override {
        if (!added_)
            return;
        NOTIFYICONDATAW data = baseData();
        data.uFlags = NIF_INFO;
        data.dwInfoFlags = NIIF_INFO;
        copyInto(data.szInfoTitle, std::size(data.szInfoTitle), notice.title);
        copyInto(data.szInfo, std::size(data.szInfo), notice.body);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }

  private:
    NOTIFYICONDATAW baseData() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = kIconId;
        return data;
    }

    void add(NOTIFYICONDATAW& data) {
        if (window_ == nullptr)
            return;
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (added_) {
            data.uVersion = NOTIFYICON_VERSION_4;
            Shell_NotifyIconW(NIM_SETVERSION, &data);
        }
    }

    void act(UINT command) {
        if (auto action = trayCommandAction(view_.menu, command); action && act_)
            act_(*action);
    }

    void popUpMenu() {
        HMENU menu = buildTrayMenu(view_.menu);
        if (menu == nullptr)
            return;
        POINT at{};
        GetCursorPos(&at);
        // Without this the menu stays open when the user clicks elsewhere.
        SetForegroundWindow(window_);
        UINT command = static_cast<UINT>(TrackPopupMenu(
            menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr));
        DestroyMenu(menu);
        if (command != 0)
            act(command);
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kIconMessage) {
            switch (LOWORD(lParam)) {
                case WM_CONTEXTMENU:
                case WM_RBUTTONUP:
                    popUpMenu();
                    break;
                case NIN_SELECT:
                case NIN_KEYSELECT:
                case WM_LBUTTONDBLCLK:
                    if (act_)
                        act_(TrayAction::ShowWindow);
                    break;
                default:
                    break;
            }
            return 0;
        }
        if (message == WM_COMMAND) {
            act(LOWORD(wParam));
            return 0;
        }
        if (message == taskbarCreated_ && taskbarCreated_ != 0) {
            // Explorer restarted: the old icon is gone.
            added_ = false;
            if (shown_)
                show(view_);
            return 0;
        }
        return DefWindowProcW(window_, message, wParam, lParam);
    }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            static_cast<NotifyIconTray*>(create->lpCreateParams)->window_ = window;
        }
        auto* self = reinterpret_cast<NotifyIconTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr)
            return DefWindowProcW(window, message, wParam, lParam);
        return self->handle(message, wParam, lParam);
    }

    TrayActions act_;
    HWND window_ = nullptr;
    HICON icons_[3] = {};
    UINT taskbarCreated_ = 0;
    bool added_ = false;
    bool shown_ = false;
    TrayView view_;
};

}  // namespace

HMENU buildTrayMenu(const std::vector<TrayMenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr)
        return nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].action == TrayAction::Quit)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        UINT flags = MF_STRING | (items[i].enabled ? MF_ENABLED : MF_GRAYED) |
                     (items[i].checkable && items[i].checked ? MF_CHECKED : MF_UNCHECKED);
        AppendMenuW(menu, flags, i + 1, toWide(items[i].label).c_str());
    }
    return menu;
}

std::optional<TrayAction> trayCommandAction(const std::vector<TrayMenuItem>& items, UINT command) {
    if (command < 1 || command > items.size() || !items[command - 1].enabled)
        return std::nullopt;
    return items[command - 1].action;
}

std::unique_ptr<Tray> makeTray(TrayActions act) {
    return std::make_unique<NotifyIconTray>(std::move(act));
}

}  // namespace quorlin
