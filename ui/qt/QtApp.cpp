// The toolkit's application object, the program's icons and the event pump.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QThread>

#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UiLanguage.h"
#include "res/DialogTemplate.h"
#include "res/i18n/Tr.h"
#include "ui/CWinApp.h"
#include "ui/qt/QtWindow.h"

using namespace ui::qtbackend;

namespace {
std::unique_ptr<QApplication> g_application;
// Qt keeps argc by reference.
int g_argc = 0;
std::vector<char*> g_argv;
}  // namespace

BOOL AfxWinInit(int argc, char** argv) {
    // An application object that exists already is used as it is: language, icon and arguments
    // stay untouched.
    if (QApplication::instance()) {
        InitUiThreadCalls();
        return TRUE;
    }
    // The texts' language: gettext's rules (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    kq308::i18n::ChooseUserLanguage(kq308::SystemUiLanguage());
    // The dialogs draw no OpenGL; loading the GL integration costs start-up time.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    g_argc = argc;
    g_argv.assign(argv, argv + argc);
    // Ends the copy with a null pointer, as argv itself ends.
    g_argv.push_back(nullptr);
    g_application = std::make_unique<QApplication>(g_argc, g_argv.data());
    QApplication::setApplicationName(QString::fromLocal8Bit(AfxGetAppName()));
    // Closing the last window must not end the event loop by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts (the file dialog, the message boxes' buttons) from Qt's
    // catalogues where the system has them (Debian: qt6-translations-l10n).
    if (const std::string_view code = kq308::i18n::CurrentLanguage(); !code.empty()) {
        auto* qtTexts = new QTranslator(g_application.get());
        if (qtTexts->load(QLocale(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()))),
                          QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(qtTexts);
    }
    InitUiThreadCalls();
    // Comes after the QApplication exists, which icons need. LoadIcon gives null when no image of
    // this icon is found, and Qt's default then stays.
    if (CWinApp* app = AfxGetApp())
        if (HICON icon = app->LoadIcon(128)) QApplication::setWindowIcon(icon->icon);
    return TRUE;
}

// ExitInstance runs whatever the event loop returned. A nonzero code from the loop wins over its
// value: 3 and 0 give 3, 0 and 5 give 5. Without a QApplication the loop is skipped and counts as
// 0.
int CWinApp::Run() {
    const int code = QApplication::instance() ? QApplication::exec() : 0;
    const int exitCode = ExitInstance();
    return code ? code : exitCode;
}

namespace {
// Guards g_icons, which LoadIcon fills and AfxWinTerm empties.
std::mutex g_iconMutex;
std::map<UINT, std::unique_ptr<HICON__>> g_icons;
}  // namespace

void AfxWinTerm() {
    {
        std::lock_guard lock(g_iconMutex);
        // The icons must go before the QApplication they depend on. Every HICON that LoadIcon
        // returned is invalid from here on.
        g_icons.clear();
    }
    g_application.reset();
}

// Gathers the sizes that exist into one icon; size 32 of icon 128 would come from
// ":/res/icon128-32.png". The cache keeps ownership, so callers must not delete the result. An
// icon with no image is not cached, and the next call looks again.
HICON CWinApp::LoadIcon(UINT nIDResource) const {
    auto& cache = g_icons;
    std::lock_guard lock(g_iconMutex);
    if (auto it = cache.find(nIDResource); it != cache.end()) return it->second.get();
    auto icon = std::make_unique<HICON__>();
    for (int size : kq308::res::kIconSizes) {
        const QString path = QStringLiteral(":/res/icon%1-%2.png").arg(nIDResource).arg(size);
        if (QFile::exists(path)) icon->icon.addFile(path, QSize(size, size));
    }
    if (icon->icon.isNull()) return nullptr;
    HICON result = icon.get();
    cache.emplace(nIDResource, std::move(icon));
    return result;
}

CString AfxGetModuleFileName() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return CString();
    // readlink adds no terminating null, so the string is built from the returned length.
    return CString(std::string(buffer, static_cast<std::size_t>(n)));
}

BOOL AfxPumpMessagesUntil(bool (*done)(void* context), void* context, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds gives TRUE even with a
    // timeout of 0.
    while (!done(context)) {
        if (timer.elapsed() >= timeoutMs) return FALSE;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        // Keeps the wait from spinning when no events are pending.
        QThread::usleep(500);
    }
    return TRUE;
}
