/*
 * Asks the user for the folder where recovered files go, and checks and prepares it before the
 * dialog may close. The path can be typed, browsed for, or stepped up one level with the Up
 * button. OK, or Enter in the edit, leads to accept. Cancel, or Escape anywhere, leads to reject.
 * Accepting goes through done, which runs FormClose; the dialog stays open until the folder is
 * reachable, is not a file, and exists. Only then is TargetChosen emitted, and SelectTargetDir
 * returns the path it carries.
 */
#include "seldir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <cerrno>
#include <sys/statvfs.h>

#include "Colors.h"
#include "KeyPreview.h"
#include "WinApi.h"
#include "write/TargetFolder.h"

namespace {

// The text is converted to UTF-8 for the narrow MessageBoxA call; the box has no owner window and
// only an OK button.
void Box(const QString& text, const char* caption, win::UINT type) {
    win::MessageBoxA(nullptr, text.toUtf8().constData(), caption, win::MB_OK | type);
}

}  // namespace

namespace ui {

// Cuts at the last slash and strips the slashes left at the end: "/data/sub" gives "/data",
// "/data" and "/" give "/", and a name with no slash gives an empty string.
QString ParentFolderText(const QString& text) {
    if (text.isEmpty()) return text;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    QString result = slash < 0 ? QString() : text.left(slash);
    while (result.endsWith(QLatin1Char('/'))) result.chop(1);
    // "/data" and "/" keep the root, as a bare drive name keeps its root.
    if (result.isEmpty() && text.startsWith(QLatin1Char('/'))) result = QStringLiteral("/");
    return result;
}

// Relative paths are rejected outright. For "/mnt/share/new/dir", where "new" does not exist yet,
// the loop walks up past the missing parts and returns true at "/mnt/share" once its file system
// answers.
bool FolderReachable(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) return false;
    // The nearest folder that exists on the way up: its file system is the
    // one the target lies on. A mount that no longer answers (a lost network
    // share, a removed medium) fails the query with an error other than
    // "no such file".
    QString probe = QDir::cleanPath(path);
    for (;;) {
        struct statvfs st {};
        const QByteArray native = QFile::encodeName(probe);
        if (statvfs(native.constData(), &st) == 0) return true;
        // errno is read straight after statvfs; any error except a missing part of the path ends
        // the walk as unreachable.
        if (errno != ENOENT && errno != ENOTDIR) return false;
        // This stop is needed because ParentFolderText("/") returns "/" again, and the loop would
        // never end.
        if (probe == QLatin1String("/")) return false;
        probe = ParentFolderText(probe);
    }
}

}  // namespace ui

TfrmSelDir::TfrmSelDir(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmSelDir"));
    setWindowTitle(QStringLiteral("Select Directory"));
    setFixedSize(395, 153);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::FromColorRef(0xD8E9EC));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* prompt = new QLabel(QStringLiteral("Recovered files will be saved in this directory:"), this);
    prompt->move(12, 10);
    prompt->adjustSize();

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(12, 32, 24, 23);
    SpeedButton1->setAutoRaise(true);
    QIcon up = QIcon::fromTheme(QStringLiteral("go-up"));
    SpeedButton1->setIcon(up.isNull() ? style()->standardIcon(QStyle::SP_FileDialogToParent) : up);
    SpeedButton1->setToolTip(QStringLiteral("Up"));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(40, 32, 262, 23);

    Button1 = new QPushButton(QStringLiteral("Browse"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(308, 31, 75, 25);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(12, 64, 371, 2);

    const char* warnings[] = {"Warning: The deleted data in current ", "drive might be overwritten if you save",
                              "files into this drive."};
    int y = 72;
    for (const char* w : warnings) {
        auto* label = new QLabel(QString::fromLatin1(w), this);
        label->move(12, y);
        label->adjustSize();
        y += 16;
    }

    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(232, 120, 72, 25);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setGeometry(311, 120, 72, 25);

    connect(Button1, &QPushButton::clicked, this, &TfrmSelDir::Button1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmSelDir::SpeedButton1Click);
    // OK runs accept, which reaches done, so an OK click is checked there as well.
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // Escape is handled first, wherever the focus is; Return and Enter count only while the edit
    // has focus, and true tells the preview the key was taken.
    new ui::TKeyPreview(this, [this](QKeyEvent* key) {
        if (FormKeyDown(key)) return true;
        return QApplication::focusWidget() == Edit1 && Edit1KeyDown(key);
    });
    Edit1->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TfrmSelDir::FormKeyDown(QKeyEvent* key) {
    if (key->key() != Qt::Key_Escape) return false;
    reject();
    return true;
}

// Enter on a blank field is still taken but does nothing, so an empty path never closes the
// dialog.
bool TfrmSelDir::Edit1KeyDown(QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (!Edit1->text().trimmed().isEmpty()) accept();
    return true;
}

void TfrmSelDir::Button1Click() {
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Cancelling the folder dialog returns an empty string, which leaves the current text
    // unchanged.
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("选择目录"), start);
    if (!dir.isEmpty()) Edit1->setText(dir);
}

void TfrmSelDir::SpeedButton1Click() { Edit1->setText(ui::ParentFolderText(Edit1->text())); }

// Returns true only once TargetDir names a folder ready to use; a blank field fails with no
// message. Reachability is checked before anything is created.
bool TfrmSelDir::FormClose() {
    TargetDir = Edit1->text();
    if (TargetDir.trimmed().isEmpty()) return false;
    if (!ui::FolderReachable(TargetDir)) {
        Box(QStringLiteral("无法打开目录，获取驱动器未就绪。"), "Warning", win::MB_ICONWARNING);
        return false;
    }
    // A link that the user picks is followed now, while it is the user's
    // choice: the recovery opens the folder it leads to and never takes
    // the target folder itself through a link, which someone else could
    // have put there meanwhile.
    const QFileInfo chosen(QDir::cleanPath(TargetDir));
    // canonicalFilePath resolves every link along the path, not only the last part.
    if (chosen.isSymLink() && chosen.isDir()) TargetDir = chosen.canonicalFilePath();
    const QFileInfo info(TargetDir);
    if (info.exists() && !info.isDir()) {
        Box(QStringLiteral("文件 '") + TargetDir + QStringLiteral("' 已存在, 请选择其它目录。"), "Error",
            win::MB_ICONERROR);
        return false;
    }
    if (!info.exists()) {
        // One level only: the parent folder must be there already.
        if (vt::TargetFolder::CreateChosen(QFile::encodeName(TargetDir).toStdString()) != 0) {
            Box(QStringLiteral("无效目录名."), "Error", win::MB_ICONERROR);
            return false;
        }
    }
    return true;
}

// When accepting, a failed check returns before the base done, so the dialog stays open; reject
// and close pass straight through, and TargetChosen is emitted only on success.
void TfrmSelDir::done(int r) {
    if (r == QDialog::Accepted) {
        if (!FormClose()) return;
        emit TargetChosen(TargetDir);
    }
    QDialog::done(r);
}

// The dialog deletes itself on close, so the path is taken from the signal into a local variable
// rather than read from the dialog; dir is left unchanged when the user cancels.
bool SelectTargetDir(std::string& dir) {
    auto* dialog = new TfrmSelDir(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QString chosen;
    QObject::connect(dialog, &TfrmSelDir::TargetChosen, [&chosen](const QString& d) { chosen = d; });
    const int result = dialog->exec();
    if (result != QDialog::Accepted) return false;
    dir = chosen.toStdString();
    return true;
}
