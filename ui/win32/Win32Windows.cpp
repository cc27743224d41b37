// CWnd on Win32 windows: attaching objects to handles, thread hand-over,
// timers and the child-window services.
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/CDialog.h"
#include "ui/CWinApp.h"
#include "ui/win32/Win32Backend.h"

namespace ui::win32 {
namespace {

// Ties window handles to CWnd objects and carries thread-bound calls over to the window's own
// thread. AfxAttachWindow records an object in g_attached and, for a non-dialog, replaces the
// window procedure; messages then pass through AttachedControlProc to the object's WindowProc, and
// DefWindowProc hands them on to the replaced procedure. FromHandle returns the attached object or
// else a cached wrapper. g_mutex guards both maps and is released before calls that dispatch
// messages, since those can re-enter this code.
std::atomic<DWORD> g_uiThread{0};

// Lookups start from a default entry, so a null pWnd means the handle is not attached. The pointer
// does not own the object.
struct Attachment {
    CWnd* pWnd = nullptr;
    WNDPROC original = nullptr;  // null for dialogs, which the dialog procedure serves
};

std::mutex g_mutex;
std::map<HWND, Attachment> g_attached;
// Owns the objects FromHandle makes for unattached handles, until ReleaseDeadWrappers finds the
// window gone.
std::map<HWND, std::unique_ptr<CWnd>> g_wrappers;

LRESULT CALLBACK AttachedControlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Copied under the lock and used after its release: WindowProc may look up or detach windows,
    // and std::mutex is not recursive.
    Attachment attachment;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_attached.find(hWnd);
        if (it != g_attached.end()) attachment = it->second;
    }
    if (!attachment.pWnd) return DefWindowProcA(hWnd, message, wParam, lParam);
    // This is the last message a window receives. The original procedure handles it while the
    // entry still exists; the entry must then go, because the system can reuse the handle value.
    // The object's WindowProc does not see this message.
    if (message == WM_NCDESTROY) {
        LRESULT result = CallWindowProcA(attachment.original, hWnd, message, wParam, lParam);
        AfxDetachWindow(hWnd, attachment.pWnd);
        return result;
    }
    return attachment.pWnd->WindowProc(message, wParam, lParam);
}

}  // namespace

void SetUiThread() {
    DWORD none = 0;
    // The exchange succeeds only while the value is 0, so the first caller's thread stays
    // recorded.
    g_uiThread.compare_exchange_strong(none, GetCurrentThreadId());
}

DWORD UiThreadId() {
    return g_uiThread.load();
}

// SendMessageA returns only after the receiver has handled the message, so a lambda may capture
// locals by reference and return results through them. Do not call this with g_mutex held: work on
// the other thread may need it.
void RunOnWindowThread(HWND hWnd, const std::function<void()>& fn) {
    HWND root = hWnd ? GetAncestor(hWnd, GA_ROOT) : nullptr;
    // A null or dead handle has no thread to switch to, so fn runs on the calling thread.
    if (!root || !IsWindow(root) || GetWindowThreadProcessId(root, nullptr) == GetCurrentThreadId()) {
        fn();
        return;
    }
    // The framework's dialogs run kInvokeMessage; the sender waits, and the
    // receiving thread serves sent messages even inside modal loops.
    SendMessageA(root, kInvokeMessage, 0, reinterpret_cast<LPARAM>(&fn));
}

CWnd* AttachedWindow(HWND hWnd) {
    std::lock_guard lock(g_mutex);
    auto it = g_attached.find(hWnd);
    return it == g_attached.end() ? nullptr : it->second.pWnd;
}

void ReleaseDeadWrappers() {
    // Declared outside the locked block so that the wrappers are destroyed after g_mutex is
    // released.
    std::vector<std::unique_ptr<CWnd>> dead;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_wrappers.begin(); it != g_wrappers.end();) {
            if (!IsWindow(it->first)) {
                it->second->m_hWnd = nullptr;  // nothing to detach
                dead.push_back(std::move(it->second));
                it = g_wrappers.erase(it);
            } else {
                ++it;
            }
        }
    }
}

std::wstring Widen(const char* utf8) {
    if (!utf8 || !*utf8) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    // The length -1 makes n count the terminator: "ab" gives n = 3, and the final resize leaves 2
    // characters. If conversion fails, n is 0, the buffer holds one character and the result is
    // empty.
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace ui::win32

using namespace ui::win32;

void AfxAttachWindow(HWND hWnd, CWnd* pWnd) {
    if (!hWnd || !pWnd) return;
    pWnd->m_hWnd = hWnd;
    // This choice also decides how DefWindowProc continues later: a control has a replaced
    // procedure to call, a dialog goes to DefDlgProcA.
    const bool isDialog = dynamic_cast<CDialog*>(pWnd) != nullptr;
    WNDPROC original = nullptr;
    if (!isDialog) {
        // Controls are subclassed so that their messages reach WindowProc.
        RunOnWindowThread(hWnd, [&] {
            original = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AttachedControlProc)));
        });
    }
    std::lock_guard lock(g_mutex);
    g_attached[hWnd] = Attachment{pWnd, original};
}

void AfxDetachWindow(HWND hWnd, CWnd* pWnd) {
    Attachment attachment;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_attached.find(hWnd);
        // A repeated detach, or one for a handle that now belongs to another object, changes
        // nothing.
        if (it == g_attached.end() || it->second.pWnd != pWnd) return;
        attachment = it->second;
        g_attached.erase(it);
    }
    if (attachment.original && IsWindow(hWnd)) {
        RunOnWindowThread(
            hWnd, [&] { SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(attachment.original)); });
    }
    // The object may have been attached to a different handle meanwhile; that newer handle is
    // kept.
    if (pWnd->m_hWnd == hWnd) pWnd->m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* attached = AttachedWindow(hWnd)) return attached;
    // Takes g_mutex itself, so it must come before the lock below.
    ReleaseDeadWrappers();
    std::lock_guard lock(g_mutex);
    // The first request for a handle inserts an empty slot; later ones find the same object, which
    // the map keeps owning.
    std::unique_ptr<CWnd>& wrapper = g_wrappers[hWnd];
    if (!wrapper) {
        wrapper = std::make_unique<CWnd>();
        wrapper->m_hWnd = hWnd;
    }
    return wrapper.get();
}

namespace {
// Messages that a dialog handler passes on to the default processing while
// that processing runs: the dialog procedure lets them through to DefDlgProc.
struct Bypass {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A stack, because default processing can send messages whose handlers enter DefWindowProc again.
// It is per thread, as the dialog procedure runs on the thread that pushed the entry.
thread_local std::vector<Bypass> t_bypass;
}  // namespace

namespace ui::win32 {
bool IsBypassed(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (t_bypass.empty()) return false;
    // Only the innermost entry counts, so a different message sent during default processing still
    // reaches the dialog's handlers.
    const Bypass& top = t_bypass.back();
    return top.hWnd == hWnd && top.message == message && top.wParam == wParam && top.lParam == lParam;
}
}  // namespace ui::win32

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd) return 0;
    LRESULT result = 0;
    RunOnWindowThread(m_hWnd, [&] {
        Attachment attachment;
        {
            std::lock_guard lock(g_mutex);
            auto it = g_attached.find(m_hWnd);
            if (it != g_attached.end()) attachment = it->second;
        }
        // Sending the message to the window instead would bring it back to AttachedControlProc and
        // loop.
        if (attachment.original) {
            result = CallWindowProcA(attachment.original, m_hWnd, message, wParam, lParam);
        } else if (attachment.pWnd) {
            // A dialog: the dialog manager's own processing.
            t_bypass.push_back({m_hWnd, message, wParam, lParam});
            // DefDlgProcA calls the dialog procedure first. The entry just pushed makes IsBypassed
            // match there, so the message is not handled a second time; it must be popped as soon
            // as the call returns.
            result = DefDlgProcA(m_hWnd, message, wParam, lParam);
            t_bypass.pop_back();
        } else {
            // Not attached: the window's class handles it.
            result = SendMessageA(m_hWnd, message, wParam, lParam);
        }
    });
    return result;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

void CWnd::SetWindowText(const char* lpszString) {
    ::SetWindowTextA(m_hWnd, lpszString ? lpszString : "");
}

CString CWnd::GetWindowText() const {
    const int length = GetWindowTextLengthA(m_hWnd);
    if (length <= 0) return CString();
    // GetWindowTextLengthA may report more than the real length, so the text is cut to the count
    // actually copied. The extra byte holds the terminator.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return CString(std::move(text));
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

CWnd* CWnd::GetFocus() {
    const DWORD ui = UiThreadId();
    // The Win32 GetFocus sees only the calling thread's windows, so a worker asks for the recorded
    // UI thread's focus through GetGUIThreadInfo.
    if (!ui || ui == GetCurrentThreadId()) return FromHandle(::GetFocus());
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(ui, &info) ? FromHandle(info.hwndFocus) : nullptr;
}

void CWnd::GetClientRect(CRect* lpRect) const {
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    *lpRect = CRect(r.left, r.top, r.right, r.bottom);
}

void CWnd::GetWindowRect(CRect* lpRect) const {
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    *lpRect = CRect(r.left, r.top, r.right, r.bottom);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RunOnWindowThread(m_hWnd, [&] {
        HWND owner = pAlternateOwner ? pAlternateOwner->m_hWnd : GetWindow(m_hWnd, GW_OWNER);
        RECT area{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // Without an owner, the monitor is the one the window itself is on.
        GetMonitorInfoA(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // A hidden or minimized owner gives no useful place to centre on, so the work area is
        // used.
        if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner))
            ::GetWindowRect(owner, &area);
        else
            area = monitor.rcWork;
        RECT self{};
        ::GetWindowRect(m_hWnd, &self);
        const int width = self.right - self.left, height = self.bottom - self.top;
        // For an area from 0 to 1920 and a width of 400, x is (0 + 1920 - 400) / 2 = 760.
        int x = (area.left + area.right - width) / 2;
        int y = (area.top + area.bottom - height) / 2;
        // Keep the window on the work area.
        const RECT& work = monitor.rcWork;
        if (x + width > work.right) x = work.right - width;
        if (y + height > work.bottom) y = work.bottom - height;
        // Left and top are corrected last so that they win for an oversized window: with a work
        // area from 0 to 1000 and a width of 1200, x goes from -100 to -200 and then to 0.
        if (x < work.left) x = work.left;
        if (y < work.top) y = work.top;
        SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessageA(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

// Win32 binds a window's timers to the window's thread: a worker's request is
// carried out there.
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    UINT_PTR result = 0;
    // With no callback given, the timer reports through WM_TIMER messages.
    RunOnWindowThread(m_hWnd, [&] { result = ::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr); });
    return result;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    BOOL result = FALSE;
    RunOnWindowThread(m_hWnd, [&] { result = ::KillTimer(m_hWnd, nIDEvent); });
    return result;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    HMENU menu = nullptr;
    RunOnWindowThread(m_hWnd, [&] { menu = ::GetSystemMenu(m_hWnd, bRevert); });
    // A successful revert also ends here, as the system returns no menu handle when bRevert is
    // TRUE.
    if (!menu) return nullptr;
    static std::mutex mutex;
    // Holds one object per menu handle, so repeated calls return the same pointer, which callers
    // must not delete.
    static std::map<HMENU, std::unique_ptr<CMenu>> menus;
    std::lock_guard lock(mutex);
    std::unique_ptr<CMenu>& object = menus[menu];
    if (!object) object = std::make_unique<CMenu>(menu);
    return object.get();
}

namespace {
// Packs the callback and its argument into the single LPARAM that EnumChildWindows passes along.
struct EnumContext {
    AFX_ENUMCHILDPROC proc;
    LPARAM lParam;
};
BOOL CALLBACK EnumTrampoline(HWND hWnd, LPARAM lParam) {
    const auto* context = reinterpret_cast<const EnumContext*>(lParam);
    return context->proc(hWnd, context->lParam);
}
}  // namespace

BOOL AfxEnumChildWindows(HWND hWndParent, AFX_ENUMCHILDPROC proc, LPARAM lParam) {
    // May live on the stack because the enumeration finishes before the call returns.
    EnumContext context{proc, lParam};
    return ::EnumChildWindows(hWndParent, &EnumTrampoline, reinterpret_cast<LPARAM>(&context));
}

BOOL AfxIsWindowEnabled(HWND hWnd) {
    return ::IsWindowEnabled(hWnd);
}

// The result is the earlier state, nonzero if the window was already disabled, and not a sign of
// success.
BOOL AfxEnableWindow(HWND hWnd, BOOL bEnable) {
    return ::EnableWindow(hWnd, bEnable);
}

BOOL AfxIsWindowVisible(HWND hWnd) {
    return ::IsWindowVisible(hWnd);
}

int AfxGetSystemMetrics(int nIndex) {
    return ::GetSystemMetrics(nIndex);
}
