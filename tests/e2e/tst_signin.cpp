// Members-only boards: a sign-in in the sign-in window, kept across searches, the cleaner and a
// restart; cookies imported from a file; every sign-in forgotten. Real engine, loopback board.

#include "support/files.h"
#include "browser/engineprofile.h"
#include "browser/webbrowser.h"
#include "core/stores/history.h"
#include "support/httpserver.h"
#include "support/scripteddialogs.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "ui/DelIECache.h"
#include "ui/Unit1.h"
#include "ui/resultmodel.h"
#include "ui/signinwindow.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace lumitra;
using namespace lumitra::ui;

namespace {
// The session value the login route hands out and the board route checks; signInOutlivesARestart
// also looks for it in the history and dialog texts to show it is kept only in the profile.
const QByteArray kSession = "S3CR3T-7f2a";
} // namespace

// Qt Test runs these slots in declaration order, and each one builds on the last: no sign-in, then
// a sign-in, then a restart, then cleared sign-ins, then an imported cookie. All of them share one
// folder, one profile and one window.
class TestSignIn : public QObject
{
    Q_OBJECT

    HttpServer m_server;
    QTemporaryDir m_dir;
    // This object outlives every window, so its record of shown dialogs builds up across the
    // restart until importingACookiesFile clears it.
    ScriptedDialogs m_dialogs;
    std::unique_ptr<TForm1> m_form;
    // The cleaner's callback reads m_form, so the cleaner must be destroyed before the form.
    std::unique_ptr<Tdelform> m_cleaner;
    QString m_list;

    QString appDir() const { return m_dir.path() + QLatin1Char('/'); }

    // Each window is built over the same appDir, so the profile and history from earlier windows
    // are found again. fileAnswers is queued before N1Click so the list dialog picks the board
    // list at once.
    void openWindow()
    {
        m_form = std::make_unique<TForm1>(appDir(), m_dialogs);
        m_form->setOnlineCheck([] { return true; });
        m_cleaner = std::make_unique<Tdelform>([this] { return m_form->browser(); });
        m_form->setCleaner(m_cleaner.get());
        m_form->show();
        m_form->findChild<QSpinBox *>(QStringLiteral("SpinEdit1"))->setValue(1);
        m_form->findChild<QCheckBox *>(QStringLiteral("CheckBox2"))->setChecked(false); // every link
        m_dialogs.fileAnswers = {m_list};
        m_form->N1Click();
    }
    void closeWindow()
    {
        // The cleaner is reset first, because its lambda would otherwise point at a destroyed
        // form.
        m_cleaner.reset();
        m_form.reset();
    }

    // Returns the result titles, or a single marker entry if the search never ends, so a failing
    // QCOMPARE shows why instead of an empty list.
    QStringList search()
    {
        m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton2"))->click();
        if (!waitUntil([this] { return m_form->statusText(StatusField::Message) == QStringLiteral("搜索已经结束!"); }, 60000))
            return {QStringLiteral("<the search did not end>")};
        QStringList titles;
        for (const ResultEntry &e : m_form->results()->entries())
            titles << e.title;
        return titles;
    }

    const QStringList members = {QStringLiteral("投票评选 会员帖 1"), QStringLiteral("投票评选 会员帖 2")};
    const QStringList prompt = {QStringLiteral("请先登录")};

private Q_SLOTS:
    void initTestCase()
    {
        HttpServer::Route login;
        // Only a POST carrying both fields gets the cookie. Any other request, including the first
        // GET, gets the form whose ids user, pass and go the test's JavaScript fills in.
        login.handler = [](const HttpServer::Request &r) {
            HttpServer::Response answer;
            if (r.method == "POST" && r.body.contains("user=fan") && r.body.contains("pass=secret")) {
                answer.extraHeaders = "Set-Cookie: session=" + kSession + "; Path=/; HttpOnly\r\n";
                answer.body = "<meta charset=utf-8><a href=\"/board\">已登录</a>";
                return answer;
            }
            answer.body = "<meta charset=utf-8><form method=post action=/login>"
                          "<input id=user name=user><input id=pass name=pass type=password>"
                          "<button id=go type=submit>登录</button></form>";
            return answer;
        };
        m_server.route("/login", login);
        HttpServer::Route board;
        board.handler = [](const HttpServer::Request &r) {
            HttpServer::Response answer;
            // A matching session cookie shows both member links; any other request shows only the
            // sign-in prompt link.
            if (r.cookie("session") == kSession)
                answer.body = QStringLiteral("<meta charset=utf-8><div><a href=\"/t/1\">投票评选 会员帖 1</a></div>"
                                             "<div><a href=\"/t/2\">投票评选 会员帖 2</a></div>").toUtf8();
            else
                answer.body = QStringLiteral("<meta charset=utf-8><a href=\"/login\">请先登录</a>").toUtf8();
            return answer;
        };
        m_server.route("/board", board);
        m_list = appDir() + QStringLiteral("board.txt");
        writeBytes(m_list, m_server.url("/board").toEncoded() + "\r\n");
        openWindow();
    }
    void cleanupTestCase() { closeWindow(); }

    void withoutSignInOnlyThePrompt()
    {
        QCOMPARE(search(), prompt);
        // The profile folder may be opened only by its owner. Qt sets the User flags as well as
        // the Owner flags when the running user owns the file.
        QCOMPARE(QFile::permissions(appDir() + QLatin1String(EngineProfile::kFolder)),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    }

    void signInThroughTheWindow()
    {
        m_form->SignInClick();
        SignInWindow *window = m_form->signInWindow();
        QVERIFY(window && window->isVisible());
        bool loaded = false;
        connect(window->view(), &QWebEngineView::loadFinished, this, [&loaded](bool) { loaded = true; }, Qt::SingleShotConnection);
        window->open(m_server.url("/login").toString());
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 20000);
        QWebEngineCookieStore *store = m_form->engineProfile()->profile()->cookieStore();
        bool cookieSet = false;
        // This listener is connected before the form is submitted, so the session cookie cannot be
        // added unseen.
        connect(store, &QWebEngineCookieStore::cookieAdded, this, [&cookieSet](const QNetworkCookie &c) {
            cookieSet = cookieSet || c.name() == "session";
        });
        // As a person would: type into the form and submit it.
        window->view()->page()->runJavaScript(QStringLiteral(
            "document.getElementById('user').value = 'fan';"
            "document.getElementById('pass').value = 'secret';"
            "document.getElementById('go').click();"));
        QTRY_VERIFY_WITH_TIMEOUT(cookieSet, 20000);
        // The form posts to /login, so the address bar shows /login again after the sign-in.
        QTRY_COMPARE_WITH_TIMEOUT(window->addressEdit()->text(), m_server.url("/login").toString(), 10000);

        QCOMPARE(search(), members);
        QCOMPARE(search(), members); // the cleaner ran before each search and kept the sign-in
    }

    void signInOutlivesARestart()
    {
        // After the window is rebuilt, the sign-in can only come from the profile stored on disk.
        closeWindow();
        openWindow();
        QCOMPARE(search(), members);
        // The cookie's value appears nowhere but in the profile.
        QVERIFY(!readAll(historyPath(appDir())).contains(kSession));
        for (const ScriptedDialogs::Shown &s : m_dialogs.shown)
            QVERIFY(!s.text.contains(QLatin1String(kSession)));
    }

    void forgettingSignIns()
    {
        m_form->SignInClick();
        // The answer is queued before clearSignIns so its confirmation gets a yes.
        m_dialogs.confirmAnswers = {true};
        m_form->signInWindow()->clearSignIns();
        QCOMPARE(m_dialogs.texts(QStringLiteral("confirm")).last(),
                 QStringLiteral("清除所有网站的登录信息（Cookie 和网站存储）吗?"));
        QCOMPARE(search(), prompt);
    }

    void importingACookiesFile()
    {
        const QString file = appDir() + QStringLiteral("cookies.txt");
        writeBytes(file, "# Netscape HTTP Cookie File\n"
                         "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t" + kSession + "\n"
                         "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\ttheme\tdark\n"
                         "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\tgone\n"
                         "not a cookie line\n"
                         "127.0.0.1\tMAYBE\t/\tFALSE\t0\tbad\tflag\n"
                         "\n");
        // The dialog record is emptied so that information holds only the import's message.
        m_dialogs.clear();
        m_form->signInWindow()->importCookiesFrom(file);
        QCOMPARE(m_dialogs.texts(QStringLiteral("information")),
                 QStringList{QStringLiteral("已导入 2 个Cookie。1 个已过期，未导入。跳过了 2 行格式不对的内容（第 5、6 行）。")});
        // The imported session cookie matches kSession, so the member threads come back.
        QCOMPARE(search(), members);
    }
};

LUMITRA_TEST_MAIN(TestSignIn)
#include "tst_signin.moc"
