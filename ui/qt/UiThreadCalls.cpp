// Calls from other threads into the user-interface thread. A worker queues
// the call, wakes the UI thread through an eventfd and waits; the handshake
// uses standard mutexes so that ThreadSanitizer sees the ordering (Qt's own
// cross-thread calls synchronise through primitives it cannot see).
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/posix/UniqueFd.h"
#include "ui/qt/QtWindow.h"

namespace ui::qtbackend {

namespace {

struct PendingCall {
    const std::function<void()>* fn;
    bool done = false;
};

class CallQueue {
public:
    CallQueue() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // The application object owns the notifier (it may go first at exit).
        m_notifier = new QSocketNotifier(m_fd.Get(), QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(m_notifier.data(), &QSocketNotifier::activated, m_notifier.data(), [this] { Drain(); });
    }
    ~CallQueue() {
        if (m_notifier) m_notifier->setEnabled(false);
    }

    void Call(const std::function<void()>& fn) {
        PendingCall call{&fn};
        std::unique_lock lock(m_mutex);
        m_queue.push_back(&call);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_fd.Get(), &one, sizeof one);
        m_done.wait(lock, [&] { return call.done; });
    }

private:
    void Drain() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd.Get(), &count, sizeof count);
        std::unique_lock lock(m_mutex);
        while (!m_queue.empty()) {
            PendingCall* call = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            (*call->fn)();
            lock.lock();
            call->done = true;
            m_done.notify_all();
        }
    }

    kq308::UniqueFd m_fd;
    QPointer<QSocketNotifier> m_notifier;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<PendingCall*> m_queue;
};

std::unique_ptr<CallQueue> g_queue;

}  // namespace

void InitUiThreadCalls() {
    if (!g_queue) g_queue = std::make_unique<CallQueue>();
}

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()>& fn) {
    if (IsUiThread() || !g_queue) {
        fn();
        return;
    }
    g_queue->Call(fn);
}

}  // namespace ui::qtbackend
