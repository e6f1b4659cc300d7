/*
 * Builds the file lists of the two recovery windows as a Qt table model with a tree view over it,
 * along with the texts, pictures, sort comparisons and delegates those lists use. Rows come in
 * through TFileListView::AddRow, each keeping a pointer to its FAT or NTFS record, its column
 * texts, check state and picture indexes; TFileListModel stores them and hands texts, check boxes
 * and icons to the view. A header click reaches ColumnClick, which flips the shared sort column,
 * sets the header arrows and has the model stably reorder its rows with the standard or advanced
 * compare routine, moving persistent indexes so the selection follows its rows. BeginUpdate and
 * EndUpdate nest, and while one is open, row changes send no signals until the closing model
 * reset.
 */
#include "FileList.h"

#include <QDate>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "Colors.h"
#include "QtPlatform.h"
#include "StatusBarEx.h"
#include "advanced/DataStruc.h"
#include "filetime.h"
#include "standard/DiskParam.h"

namespace ui {

namespace {

constexpr std::uint32_t kSelectedColor = 0xD0FFFF;  // light yellow
constexpr std::uint32_t kOddRowColor = 0xFFF4F4;    // pale blue
constexpr std::uint32_t kNormalFileAttr = 0x80;
constexpr int kIconSize = 16;

// The sort keys of a list's compare routine, by the window.
struct TSortKeys {
    int textKeys;  // keys 0 .. textKeys-1 compare the column texts
    int size;
    int created;
    int accessed;  // -1: no such key
};
// Standard list: keys 0 to 2 compare texts, 3 is size, 4 is creation time, and there is no
// access-time key.
constexpr TSortKeys kStandardKeys{3, 3, 4, -1};
// Advanced list: keys 0 and 1 compare texts, 2 is size, 3 is creation time and 4 is access time.
constexpr TSortKeys kAdvancedKeys{2, 2, 3, 4};
// In CompareBy this key orders rows by picture index rather than by any column.
constexpr int kImageKey = 10;

// Row pictures by image index: folder or file, and how it is marked.
enum class TMark { None, Deleted, Lost };
// Indexed by TFileRow::ImageIndex; RowIcon treats an index outside the table as a plain file.
struct TRowPicture {
    bool folder;
    TMark mark;
};
// Standard rows: 0 to 2 are folders (plain, deleted, lost), 3 and 4 are files (plain, deleted).
constexpr std::array<TRowPicture, 5> kStandardPictures{
    {{true, TMark::None}, {true, TMark::Deleted}, {true, TMark::Lost}, {false, TMark::None}, {false, TMark::Deleted}}};
// Advanced rows: 0 is a folder and 1 a file, neither marked.
constexpr std::array<TRowPicture, 2> kAdvancedPictures{{{true, TMark::None}, {false, TMark::None}}};

// The decimal text of V / 100 in its shortest form with the system's
// decimal separator.
QString Hundredths(std::int64_t v) {
    // Division truncates toward zero, so for v = -5 whole is 0 and the sign has to be restored by
    // hand below.
    const std::int64_t whole = v / 100;
    const int frac = static_cast<int>(std::llabs(v % 100));
    // Example: -5 gives "-0" and then "05", so "-0.05" with a point as separator; 1230 gives
    // "12.3" and 1200 just "12".
    QString text = (v < 0 && whole == 0) ? QStringLiteral("-0") : QString::number(whole);
    if (frac == 0) return text;
    text += QLocale::system().decimalPoint();
    // A trailing zero is dropped: frac 30 writes "3".
    if (frac % 10 == 0) return text + QString::number(frac / 10);
    // One-digit hundredths keep the leading zero: frac 5 writes "05".
    return text + QString::number(frac).rightJustified(2, QLatin1Char('0'));
}

// S / D rounded to the nearest whole number, halves to the even one; S >= 0.
std::int64_t RoundHalfEven(std::int64_t s, std::int64_t d) {
    std::int64_t q = s / d;
    const std::int64_t r = s % d;
    // Rounds up when the remainder is over half, or exactly half with q odd. Example: 1015000 /
    // 10000 gives q 101 and r 5000, so 102; 1005000 gives q 100, which stays.
    if (2 * r > d || (2 * r == d && (q & 1))) ++q;
    return q;
}

// From a million bytes up, s / 10000 rounded is the count of hundredths shown with the mega
// suffix: 1234567 gives 123, so "1.23". From 1000 up, s / 10 is used with the kilo suffix: 1500
// gives 150, so "1.5".
QString SizeText(std::int64_t s, const char* mega, const char* kilo) {
    if (s >= 1000000) return Hundredths(RoundHalfEven(s, 10000)) + QLatin1String(mega);
    if (s >= 1000) return Hundredths(RoundHalfEven(s, 10)) + QLatin1String(kilo);
    return QString::number(s);  // whole bytes (a damaged record may hold a negative size)
}

QString FixedTwo(double v) {
    // QString::number always writes '.', so it is swapped for the system separator afterwards.
    QString text = QString::number(v, 'f', 2);
    return text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}

// Lower-cases A to Z only and compares code unit by code unit; a prefix
// goes first.
int CompareTexts(const QString& a, const QString& b) {
    // Only ASCII capitals are folded, so other capitals still sort by raw code unit.
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = pa[i].unicode(), cb = pb[i].unicode();
        if (ca >= u'A' && ca <= u'Z') ca = static_cast<char16_t>(ca + 32);
        if (cb >= u'A' && cb <= u'Z') cb = static_cast<char16_t>(cb + 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When the texts match up to the shorter length, the shorter goes first, so "abc" sorts before
    // "ABCD".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

template <typename T>
int Sign(T a, T b) {
    // For doubles, a NaN compares neither less nor greater and gives 0.
    return a < b ? -1 : a > b ? 1 : 0;
}

// The FAT directory entry of a row, when the record kind says FAT and the
// row holds a FAT record.
const TFatDirEntry* FatEntryOf(const TFileRow& row, int recordKind) {
    // Record kinds 0 to 2 read the row as FAT; any other kind yields no FAT entry, even when the
    // row holds one.
    if (recordKind < 0 || recordKind > 2) return nullptr;
    // The row's Kind tag says which record struct the void pointer points to; any other tag
    // returns nullptr.
    if (row.Kind == TRowRecord::Fat) return &static_cast<const TMidEntry*>(row.Record)->DirEntry;
    if (row.Kind == TRowRecord::PhysFat) return &static_cast<const TPhysMidEntry*>(row.Record)->DirEntry;
    return nullptr;
}

const tntfsfilerecord* NtfsOf(const TFileRow& row, int recordKind) {
    // Only record kind 3 together with an NTFS row gives a record.
    if (recordKind != 3 || row.Kind != TRowRecord::Ntfs) return nullptr;
    return static_cast<const tntfsfilerecord*>(row.Record);
}

std::int64_t SizeOf(const TFileRow& row, int recordKind) {
    // Rows whose record does not match the record kind size as 0, so they sort together.
    if (const TFatDirEntry* e = FatEntryOf(row, recordKind)) return e->FileSize.get();  // unsigned 32 bits
    if (const tntfsfilerecord* r = NtfsOf(row, recordKind)) return r->DataSize;
    return 0;
}

double FatDate(std::uint16_t date, std::uint16_t time) {
    double v = 0;
    // A date that FatDateTimeToDateTime cannot decode counts as 0, the same as a row with no
    // record.
    return FatDateTimeToDateTime(date, time, v) ? v : 0;
}

double CreatedOf(const TFileRow& row, int recordKind) {
    if (const TFatDirEntry* e = FatEntryOf(row, recordKind)) return FatDate(e->CrtDate.get(), e->CrtTime.get());
    if (const tntfsfilerecord* r = NtfsOf(row, recordKind)) return FileTimeToDateTime(r->FileName.CreationTime.get());
    return 0;
}

double AccessedOf(const TFileRow& row, int recordKind) {
    // The FAT entry keeps only a last access date, so the time of day is passed as 0.
    if (const TFatDirEntry* e = FatEntryOf(row, recordKind)) return FatDate(e->LstAccDate.get(), 0);
    if (const tntfsfilerecord* r = NtfsOf(row, recordKind)) return FileTimeToDateTime(r->FileName.AccessTime.get());
    return 0;
}

int CompareBy(const TSortKeys& keys, const TFileRow& a, const TFileRow& b, int key, int d, int recordKind) {
    // Subtracting picture indexes puts lower indexes first whatever d is; in both picture tables
    // the folders come before the files.
    if (key == kImageKey) return a.ImageIndex - b.ImageIndex;  // never reversed: folders first
    // d is 1 or -1 and multiplies each result below to reverse the order.
    if (key >= 0 && key < keys.textKeys)
        return d * CompareTexts(a.Texts[static_cast<std::size_t>(key)], b.Texts[static_cast<std::size_t>(key)]);
    if (key == keys.size) return d * Sign(SizeOf(a, recordKind), SizeOf(b, recordKind));
    if (key == keys.created) return d * Sign(CreatedOf(a, recordKind), CreatedOf(b, recordKind));
    if (key == keys.accessed) return d * Sign(AccessedOf(a, recordKind), AccessedOf(b, recordKind));
    // An unknown key makes every pair equal, so the stable sort leaves the rows as they were.
    return 0;
}

// A theme picture with a small round mark in its lower right corner.
QIcon Badged(const QIcon& base, QChar mark, const QColor& color) {
    QIcon out;
    // A pixmap is made for each common icon size, so the mark is drawn at each scale rather than
    // scaled.
    for (int size : {16, 24, 32}) {
        QPixmap pm = base.pixmap(size, size);
        // With no theme picture, the mark is drawn alone on a transparent square.
        if (pm.isNull()) {
            pm = QPixmap(size, size);
            pm.fill(Qt::transparent);
        }
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The badge fills the lower right quarter: for size 16, r is 8, so the circle spans 8 to
        // 16 on both axes and holds a 7 pixel bold glyph.
        const int r = size / 2;
        const QRectF badge(size - r, size - r, r, r);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(badge);
        QFont f = p.font();
        f.setBold(true);
        // The glyph never drops below 6 pixels, even for the smallest size.
        f.setPixelSize(std::max(6, r - 1));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, QString(mark));
        p.end();
        out.addPixmap(pm);
    }
    return out;
}

QIcon MarkedIcon(const QIcon& base, TMark mark) {
    switch (mark) {
    case TMark::Deleted: return DeletedPicture(base);
    case TMark::Lost: return LostPicture(base);
    // TMark::None keeps the base picture unchanged.
    default: return base;
    }
}

QIcon Arrow(bool up) {
    // A 7 by 7 grey triangle; SortArrowImages puts the up arrow at index 0 and the down arrow at
    // index 1.
    QPixmap pm(7, 7);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x80, 0x80));
    const QPolygonF tri = up ? QPolygonF({QPointF(0, 6), QPointF(7, 6), QPointF(3.5, 0.5)})
                             : QPolygonF({QPointF(0, 1), QPointF(7, 1), QPointF(3.5, 6.5)});
    p.drawPolygon(tri);
    p.end();
    return QIcon(pm);
}

}  // namespace

// ---------------------------------------------------------------- texts

QString FormatListDate(double dateTime) {
    // Anything non-finite, or more than three million days from the base, is shown as day 0.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) dateTime = 0;  // beyond any calendar: no date
    // As the date-time type decodes itself: whole days from 30 December
    // 1899, the time of day from the fraction's absolute value.
    const double days = std::trunc(dateTime);
    // The fraction's absolute value is used, so -1.25 reads as 6:00 AM on 29 December 1899.
    std::int64_t ms = std::llround(std::fabs(dateTime - days) * 86400000.0);
    // A fraction that rounds up to a full day would give hour 24; clamping to the last millisecond
    // keeps it at 11:59 PM.
    ms = std::min<std::int64_t>(ms, 86400000 - 1);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    const int minutes = static_cast<int>(ms / 60000);
    const int hour = minutes / 60;
    // Hour 0 and hour 12 both show as 12, with AM or PM chosen at the end.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    // Every field has two digits (each is below 100); written straight into
    // the text, as a list of thousands of rows formats thousands of dates.
    const int fields[5] = {month, day, ((year % 100) + 100) % 100, hour12, minutes % 60};
    const char separators[5] = {'/', '/', ' ', ':', ' '};
    // Five fields of two digits plus a separator each make 15 characters, and "AM" or "PM" brings
    // it to 17; a value of 0 formats as "12/30/99 12:00 AM".
    QString text(17, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 5; ++i) {
        *out++ = QLatin1Char(static_cast<char>('0' + fields[i] / 10));
        *out++ = QLatin1Char(static_cast<char>('0' + fields[i] % 10));
        *out++ = QLatin1Char(separators[i]);
    }
    *out++ = QLatin1Char(hour < 12 ? 'A' : 'P');
    *out = QLatin1Char('M');
    return text;
}

// The deleted mark is a white multiplication sign on its own badge colour.
QIcon DeletedPicture(const QIcon& base) { return Badged(base, QChar(0x00D7), QColor(0xD0, 0x20, 0x20)); }

// The lost mark is a white exclamation mark on a badge of a different colour.
QIcon LostPicture(const QIcon& base) { return Badged(base, QLatin1Char('!'), QColor(0xE0, 0x90, 0x00)); }

QString ShellTypeName(const std::string& fileName, int* iconIndex) {
    std::string type;
    // The icon index goes back through iconIndex only when the caller passes a pointer; the type
    // name is converted from std::string as UTF-8.
    const int icon = GetShellTypeInfo(fileName, kNormalFileAttr, type);
    if (iconIndex) *iconIndex = icon;
    return QString::fromStdString(type);
}

// Selection outranks row parity, and even rows are white; the view's palette is built from this,
// and the tree delegate reuses the selected colour.
QColor ListRowBackground(bool selected, int row) {
    if (selected) return FromColorRef(kSelectedColor);
    if (row % 2 == 1) return FromColorRef(kOddRowColor);
    return Qt::white;
}

const QList<QIcon>& SortArrowImages() {
    // Built on the first call and then shared by every caller.
    static const QList<QIcon> images{Arrow(true), Arrow(false)};
    return images;
}

namespace QuickMain {

QString FormatSizeText(std::int64_t S) { return SizeText(S, "M", "K"); }

int CompareListItems(const TFileRow& A, const TFileRow& B, std::int32_t ParamSort) {
    // The low 16 bits are the sort key; a set bit 16 reverses the order.
    const int key = ParamSort & 0xFFFF;
    const int d = (ParamSort & 0x10000) ? -1 : 1;
    // The record kind is the current drive's at the moment of comparing.
    const int kind = CurrentFsType ? CurrentFsType() : 255;
    return CompareBy(kStandardKeys, A, B, key, d, kind);
}

bool SetHeaderImages(TFileListView* ListView, const QList<QIcon>* Images) {
    // A null view is ignored, but the call still reports success.
    if (ListView) ListView->Model()->SetHeaderImages(Images);
    return true;
}

void SetColumnSortArrow(TFileListView* ListView, int Column, int ImageIndex, bool Right) {
    // The toolkit's header puts its picture left of the caption, where both
    // windows want it; a request for the right side draws it there too.
    (void)Right;
    // Columns outside the list's range are ignored; an ImageIndex of -1 clears the arrow.
    if (ListView && Column >= 0 && Column < kFileColumns) ListView->Model()->SetHeaderImage(Column, ImageIndex);
}

// The standard list leaves a cleared flag blank, while the advanced one writes "N".
QString AttrFlagText(bool set) { return set ? QStringLiteral("Y") : QString(); }

}  // namespace QuickMain

namespace AdvMain {

// Same rounding as the standard list, with spaced "MB" and "KB" suffixes.
QString FormatSizeText(std::int64_t S) { return SizeText(S, " MB", " KB"); }

QString FormatCapacity(std::int64_t Sectors) {
    // Sectors / 2048 gives the MB figure, which switches to GB by 1024 once it is above 1000:
    // 4194304 sectors is 2048, shown as "2.00 GB", while exactly 1000 stays "1000.00 MB".
    const double mb = static_cast<double>(Sectors) / 2048.0;
    if (mb > 1000) return FixedTwo(mb / 1024) + QStringLiteral(" GB");
    return FixedTwo(mb) + QStringLiteral(" MB");
}

int CompareListItems(const TFileRow& A, const TFileRow& B, std::int32_t ParamSort) {
    const auto param = static_cast<std::uint32_t>(ParamSort);
    const int key = static_cast<int>(param & 0xFFFF);
    // Here the top bit means ascending: set gives d = 1 and clear gives -1, the opposite polarity
    // to the standard list's bit 16.
    const int d = (param & 0x80000000u) ? 1 : -1;
    // Bits 16 to 30 carry the record kind packed in when the sort was requested; column 1, kind 3,
    // ascending packs to 0x80030001.
    const int kind = static_cast<int>((param >> 16) & 0x7FFF);
    return CompareBy(kAdvancedKeys, A, B, key, d, kind);
}

bool SetHeaderImages(TFileListView* ListView, const QList<QIcon>* Images) {
    return QuickMain::SetHeaderImages(ListView, Images);
}

void SetColumnSortArrow(TFileListView* ListView, int Column, int ImageIndex, bool Right) {
    QuickMain::SetColumnSortArrow(ListView, Column, ImageIndex, Right);
}

QString ItemCountsText(const TFileListView* ListView) {
    int folders = 0, files = 0;
    // Picture index 0 counts as a folder and every other index as a file. ListView must not be
    // null here; UpdateItemCounts checks it before calling.
    for (int i = 0; i < ListView->Count(); ++i) (ListView->ImageIndex(i) == 0 ? folders : files)++;
    // The file count fills %1 and the folder count fills %2.
    return QStringLiteral(" %1 个文件, %2 个文件夹").arg(files).arg(folders);
}

void UpdateItemCounts(TFileListView* ListView, TStatusBarEx* StatusBar) {
    // The counts go to the third panel, so a status bar with fewer than three panels is left
    // alone.
    if (!ListView || !StatusBar || StatusBar->PanelCount() < 3) return;
    StatusBar->Panel(2)->setText(ItemCountsText(ListView));
}

QString AttrFlagText(bool set) { return set ? QStringLiteral("Y") : QStringLiteral("N"); }

}  // namespace AdvMain

// ---------------------------------------------------------------- model

TFileListModel::TFileListModel(TListKind kind, const std::vector<const char*>& columns, QObject* parent)
    : QAbstractTableModel(parent), kind_(kind) {
    // Stops at whichever list is shorter: missing captions stay empty and extra names are ignored.
    for (std::size_t i = 0; i < captions_.size() && i < columns.size(); ++i)
        captions_[i] = QString::fromUtf8(columns[i]);
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileColumns; }

QIcon TFileListModel::RowIcon(const TFileRow& row) const {
    // One picture per kind of row and shell icon, made once.
    static QHash<qint64, QIcon> cache;
    TRowPicture picture{false, TMark::None};
    if (kind_ == TListKind::Standard) {
        if (row.ImageIndex >= 0 && row.ImageIndex < static_cast<int>(kStandardPictures.size()))
            picture = kStandardPictures[static_cast<std::size_t>(row.ImageIndex)];
    } else if (row.ImageIndex >= 0 && row.ImageIndex < static_cast<int>(kAdvancedPictures.size())) {
        picture = kAdvancedPictures[static_cast<std::size_t>(row.ImageIndex)];
    }
    // All folders use shell slot -2, so their key depends only on the mark.
    const qint64 shell = picture.folder ? -2 : row.ShellIcon;
    // Shell indexes from -2 up map to non-negative keys, and the mark (0 to 2) fits below the
    // factor 4: shell icon 5 marked deleted gives (5+2)*4+1 = 29, and a folder marked lost gives
    // 2.
    const qint64 key = (shell + 2) * 4 + static_cast<int>(picture.mark);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QIcon base;
    if (picture.folder) base = QIcon::fromTheme(QStringLiteral("folder"));
    else if (row.ShellIcon >= 0) base = ShellIcon(row.ShellIcon);
    // A file with no shell icon, or whose icon cannot be loaded, falls back to a generic text
    // picture.
    if (base.isNull()) base = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    const QIcon icon = MarkedIcon(base, picture.mark);
    cache.insert(key, icon);
    return icon;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    // Invalid or out-of-range indexes yield an empty value.
    if (!index.isValid() || index.row() >= Count()) return {};
    const TFileRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.Texts[static_cast<std::size_t>(index.column())];
    case Qt::CheckStateRole:
        // Only column 0 carries the check box and the row picture.
        if (index.column() == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (index.column() == 0) return RowIcon(row);
        return {};
    default: return {};
    }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the column-0 check box can be edited; the texts are read-only.
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // The ChecksLocked hook can refuse the change, which leaves the box as it was.
    if (ChecksLocked && ChecksLocked()) return false;
    // Returns true even when the state was already the same; SetChecked then sends no signal.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileColumns) return {};
    if (role == Qt::DisplayRole) return captions_[static_cast<std::size_t>(section)];
    // Header pictures show only after SetHeaderImages has been given a list, and only for sections
    // whose image index falls inside that list.
    if (role == Qt::DecorationRole && haveHeaderImages_) {
        const int image = headerImages_[static_cast<std::size_t>(section)];
        if (image >= 0 && image < headerIconList_.size()) return headerIconList_[image];
    }
    return {};
}

void TFileListModel::BeginUpdate() {
    // Only the outermost BeginUpdate starts the reset; nested calls just count.
    if (updating_++ == 0) beginResetModel();
}

void TFileListModel::EndUpdate() {
    // Extra EndUpdate calls are ignored, and only the last matching one ends the reset.
    if (updating_ > 0 && --updating_ == 0) endResetModel();
}

void TFileListModel::Clear() {
    // Inside an update, the pending reset already covers the change, so the rows are dropped
    // without signals.
    if (updating_ > 0) {
        rows_.clear();
        return;
    }
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int TFileListModel::Add(TFileRow row) {
    // The new row's index is the old count, and it is returned in both branches.
    const int at = Count();
    if (updating_ > 0) {
        rows_.push_back(std::move(row));
        return at;
    }
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
    return at;
}

void TFileListModel::SetText(int i, int column, const QString& text) {
    if (i < 0 || i >= Count() || column < 0 || column >= kFileColumns) return;
    rows_[static_cast<std::size_t>(i)].Texts[static_cast<std::size_t>(column)] = text;
    // Out-of-range cells are ignored; inside an update no signal is sent, because the reset
    // refreshes everything.
    if (updating_ == 0) emit dataChanged(index(i, column), index(i, column), {Qt::DisplayRole});
}

void TFileListModel::SetChecked(int i, bool on) {
    if (i < 0 || i >= Count()) return;
    TFileRow& row = rows_[static_cast<std::size_t>(i)];
    // An unchanged state returns early, so no redundant signal goes out.
    if (row.Checked == on) return;
    row.Checked = on;
    if (updating_ == 0) emit dataChanged(index(i, 0), index(i, 0), {Qt::CheckStateRole});
}

void TFileListModel::SetAllChecked(bool on) {
    for (TFileRow& row : rows_) row.Checked = on;
    // One signal covers column 0 of all rows; an empty list sends none.
    if (updating_ == 0 && !rows_.empty()) emit dataChanged(index(0, 0), index(Count() - 1, 0), {Qt::CheckStateRole});
}

void TFileListModel::SetColumnCaption(int column, const QString& caption) {
    if (column < 0 || column >= kFileColumns) return;
    captions_[static_cast<std::size_t>(column)] = caption;
    // Unlike row changes, caption changes signal whatever the update state.
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TFileListModel::ColumnCaption(int column) const {
    if (column < 0 || column >= kFileColumns) return {};
    return captions_[static_cast<std::size_t>(column)];
}

void TFileListModel::SetHeaderImages(const QList<QIcon>* images) {
    haveHeaderImages_ = images != nullptr;
    // The list is copied, so the caller's list need not outlive the model; a null pointer turns
    // header pictures off.
    headerIconList_ = images ? *images : QList<QIcon>();
    emit headerDataChanged(Qt::Horizontal, 0, kFileColumns - 1);
}

void TFileListModel::SetHeaderImage(int column, int image) {
    // Any negative image is stored as -1, meaning no picture; SetColumnSortArrow checks the column
    // before calling this.
    headerImages_[static_cast<std::size_t>(column)] = image < 0 ? -1 : image;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int TFileListModel::HeaderImage(int column) const {
    if (column < 0 || column >= kFileColumns) return -1;
    return headerImages_[static_cast<std::size_t>(column)];
}

void TFileListModel::Sort(TCompareFn compare, std::int32_t param) {
    if (!compare) return;
    const auto n = rows_.size();
    // Sorts a permutation of indexes rather than the rows themselves, so the compare function sees
    // the rows in place and equal rows keep their order.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare(rows_[a], rows_[b], param) < 0;
    });
    // Inside an update, the later reset takes the place of the layout signals and the
    // persistent-index moves.
    const bool tell = updating_ == 0;
    if (tell) emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TFileRow> sorted;
    sorted.reserve(n);
    std::vector<int> newPlace(n);
    for (std::size_t i = 0; i < n; ++i) {
        // newPlace maps each old row to its new position: if old row 4 lands first, newPlace[4] is
        // 0.
        newPlace[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    if (!tell) return;
    // Persistent indexes, such as the selection and the current item, move to their rows' new
    // places, so the selection follows the rows.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& idx : from)
        to << index(newPlace[static_cast<std::size_t>(idx.row())], idx.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------- view

TFileListView::TFileListView(TListKind kind, const std::vector<const char*>& columns, QWidget* parent)
    : QTreeView(parent), model_(new TFileListModel(kind, columns, this)) {
    // The model is a child of the view and is deleted with it.
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // No focus frame across the whole row: the style draws it as a tinted
    // gradient with an outline over the selected row's flat colour. The
    // focused cell of a row that is not selected keeps its frame.
    setAllColumnsShowFocus(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Whole-row selection is what SelectedRows and SetSelected work with.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    setIconSize(QSize(kIconSize, kIconSize));
    // The delegate draws grid lines over every cell.
    setItemDelegate(new TGridLineDelegate(this, true));
    // Selected rows on light yellow, odd rows pale blue; the text keeps its
    // colour, also while the list has no focus.
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Base, ListRowBackground(false, 0));
        pal.setColor(g, QPalette::AlternateBase, ListRowBackground(false, 1));
        pal.setColor(g, QPalette::Highlight, ListRowBackground(true, 0));
        // Highlighted text keeps the normal text colour, so selected rows differ only in
        // background.
        pal.setColor(g, QPalette::HighlightedText, pal.color(g, QPalette::Text));
    }
    setPalette(pal);
    // No hover shading: a row's colour says only whether it is selected.
    viewport()->setAttribute(Qt::WA_Hover, false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    // The built-in indicator is off; sort arrows come from the header pictures that
    // SetColumnSortArrow sets.
    header()->setSortIndicatorShown(false);
    header()->setSectionsMovable(false);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A window can take over header clicks through OnColumnClick; otherwise the built-in
        // ColumnClick sorts.
        if (OnColumnClick) OnColumnClick(column);
        else ColumnClick(column);
    });
}

int TFileListView::Add(TRowRecord kind, const void* record, int image, std::array<QString, kFileColumns>&& texts,
                       int shellIcon) {
    TFileRow row;
    // A null record gets kind None, so the record accessors return nullptr and the compare
    // routines see no size or date for the row.
    row.Kind = record ? kind : TRowRecord::None;
    row.Record = record;
    row.ImageIndex = image;
    row.ShellIcon = shellIcon;
    row.Texts = std::move(texts);
    // Rows are always appended; the returned index is the row's position until the next sort.
    return model_->Add(std::move(row));
}

int TFileListView::AddRow(const TMidEntry* entry, int image, std::array<QString, kFileColumns> texts, int shellIcon) {
    return Add(TRowRecord::Fat, entry, image, std::move(texts), shellIcon);
}

int TFileListView::AddRow(const TPhysMidEntry* entry, int image, std::array<QString, kFileColumns> texts,
                          int shellIcon) {
    return Add(TRowRecord::PhysFat, entry, image, std::move(texts), shellIcon);
}

int TFileListView::AddRow(const tntfsfilerecord* record, int image, std::array<QString, kFileColumns> texts,
                          int shellIcon) {
    return Add(TRowRecord::Ntfs, record, image, std::move(texts), shellIcon);
}

const TMidEntry* TFileListView::MidEntry(int i) const {
    const TFileRow& row = Row(i);
    // The pointer is returned only when the row was added as that kind; the two accessors below
    // follow the same rule.
    return row.Kind == TRowRecord::Fat ? static_cast<const TMidEntry*>(row.Record) : nullptr;
}

const TPhysMidEntry* TFileListView::PhysMidEntry(int i) const {
    const TFileRow& row = Row(i);
    return row.Kind == TRowRecord::PhysFat ? static_cast<const TPhysMidEntry*>(row.Record) : nullptr;
}

const tntfsfilerecord* TFileListView::NtfsRecord(int i) const {
    const TFileRow& row = Row(i);
    return row.Kind == TRowRecord::Ntfs ? static_cast<const tntfsfilerecord*>(row.Record) : nullptr;
}

std::vector<int> TFileListView::CheckedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < Count(); ++i)
        if (Row(i).Checked) rows.push_back(i);
    return rows;
}

void TFileListView::CheckSelected(bool on) {
    // While RowsLocked reports a lock, check boxes are left unchanged.
    if (RowsLocked()) return;
    for (int i : SelectedRows()) model_->SetChecked(i, on);
}

void TFileListView::CheckAll(bool on) {
    if (!RowsLocked()) model_->SetAllChecked(on);
}

std::vector<int> TFileListView::SelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& idx : selectionModel()->selectedRows()) rows.push_back(idx.row());
    // Sorted ascending, so callers walk the selected rows in list order rather than in selection
    // order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFileListView::SelCount() const {
    return selectionModel() ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

int TFileListView::Selected() const {
    const std::vector<int> rows = SelectedRows();
    // The lowest selected row, or -1 when nothing is selected.
    return rows.empty() ? -1 : rows.front();
}

bool TFileListView::IsSelected(int i) const {
    return selectionModel() && selectionModel()->isRowSelected(i, QModelIndex());
}

void TFileListView::SetSelected(int i, bool on) {
    if (i < 0 || i >= Count() || !selectionModel()) return;
    // Selects or deselects the whole row through its column-0 index.
    selectionModel()->select(model_->index(i, 0), (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                      QItemSelectionModel::Rows);
}

void TFileListView::CustomSort(TCompareFn compare, std::int32_t paramSort) { model_->Sort(compare, paramSort); }

void TFileListView::ColumnClick(int column) {
    const bool standard = Kind() == TListKind::Standard;
    // One sort value is shared per window kind: its absolute value is column + 1 and its sign
    // gives the direction.
    std::int32_t& sortColumn = standard ? QuickMain::SortColumn : AdvMain::SortColumn;
    // Arrows are cleared from every column first, so only the clicked column shows one.
    for (int c = 0; c < kFileColumns; ++c) QuickMain::SetColumnSortArrow(this, c, -1);
    // Clicking the same column flips the sign, and another column starts positive. Example: from
    // 0, clicking column 2 gives 3 (descending), and clicking it again gives -3 (ascending).
    if (column + 1 == std::abs(sortColumn)) sortColumn = -sortColumn;
    else sortColumn = column + 1;
    const bool descending = sortColumn > 0;
    // Image 1 is the down arrow from SortArrowImages and 0 the up arrow.
    QuickMain::SetColumnSortArrow(this, column, descending ? 1 : 0);
    if (standard) {
        CustomSort(QuickMain::CompareListItems, column | (descending ? 0x10000 : 0));
    } else {
        // Without a SortRecordKind hook the kind is 0, which CompareBy reads as FAT.
        const int kind = SortRecordKind ? SortRecordKind() : 0;
        const std::uint32_t param = static_cast<std::uint32_t>(column & 0xFFFF) |
                                    (static_cast<std::uint32_t>(kind & 0x7FFF) << 16) |
                                    (descending ? 0u : 0x80000000u);
        CustomSort(AdvMain::CompareListItems, static_cast<std::int32_t>(param));
    }
}

// ---------------------------------------------------------------- drawing

void TGridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Flat selection fills the cell with the active highlight colour even when the view lacks
    // focus, then clears the selected and focus states so the style draws no gradient or frame
    // over the fill.
    if (flatSelection_ && (option.state & QStyle::State_Selected)) {
        QStyleOptionViewItem opt(option);
        painter->fillRect(opt.rect, opt.palette.color(QPalette::Active, QPalette::Highlight));
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // Clearing the brush keeps the base paint from covering the fill.
        opt.backgroundBrush = Qt::NoBrush;
        QStyledItemDelegate::paint(painter, opt, index);
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
    // The report view's grid lines: a light rule below and right of each cell.
    painter->save();
    painter->setPen(QColor(0xD8, 0xD8, 0xD8));
    // Drawn after the content, so the lines sit on top of the selection fill.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    // save and restore keep the pen change from reaching later painting.
    painter->restore();
}

TTreeNodeDelegate::TTreeNodeDelegate(bool plainFirstNode, QObject* parent)
    : QStyledItemDelegate(parent), plainFirstNode_(plainFirstNode) {}

void TTreeNodeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    if (opt.state & QStyle::State_Selected) {
        // Flat: the style's focus frame would tint the node's colour.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // A node counts as first when it is the top row of the root level.
        const bool first = !index.parent().isValid() && index.row() == 0;
        if (!(plainFirstNode_ && first)) {
            // Selected nodes get the list's selection colour with bold blue text.
            painter->fillRect(opt.rect, ListRowBackground(true, 0));
            opt.font.setBold(true);
            opt.palette.setColor(QPalette::Text, QColor(0, 0, 255));
            opt.palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        } else {
            // With plainFirstNode_ set, the first top-level node looks unselected: white with
            // black text.
            painter->fillRect(opt.rect, Qt::white);
            opt.palette.setColor(QPalette::Text, Qt::black);
        }
    }
    QStyledItemDelegate::paint(painter, opt, index);
}

QSize TTreeNodeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    // The size is measured in bold, so a node keeps its height when selection makes it bold.
    opt.font.setBold(true);
    return QStyledItemDelegate::sizeHint(opt, index);
}

}  // namespace ui
