// The drive health window on simulated drives: the drive list, the identity
// of the chosen drive, the attribute table and its verdict, the selected
// attribute's details, the failures a drive can give, the menus and the
// launcher's button.
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <tuple>

#include "HtmlHelp.h"
#include "MachineProfile.h"
#include "Program.h"
#include "QtPlatform.h"
#include "Recorders.h"
#include "SmartIoctl.h"
#include "SmartMain.h"
#include "System.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "WindowFactory.h"
#include "main.h"
#include "standard/DiskParam.h"

namespace {

// Drives the health window through simulated S.M.A.R.T. drives installed as machine profiles: each
// test opens a fresh TfrmSmart and reads back its combo box, labels, attribute table and status
// panel. Drive files come from the image fixtures, or are made by loading a fixture, editing its
// identify, values or thresholds bytes with the helpers below, and writing it into a per-test
// temporary directory. A profile must be installed before the window is shown, because showing it
// probes the drives. Choose then stands in for the user picking a line. Device traces and message
// box recorders capture what the window sent and which boxes it raised. kFourDrives puts four
// fixture files at drive numbers 0 to 3.
constexpr const char* kFourDrives =
    "[smart.0]\nfile=smart-ata.smart\n"
    "[smart.1]\nfile=smart-atapi.smart\n"
    "[smart.2]\nfile=smart-failing.smart\n"
    "[smart.3]\nfile=smart-nothresh.smart\n";

// Column indices of the attribute table in header order, as LayoutCaptionsAndColours checks them;
// Worst comes before Value.
enum Col { ColName, ColId, ColWorst, ColValue, ColThreshold, ColRaw, ColMeaning, ColStatus };

// Builds the expected non-ASCII texts from their UTF-8 literals.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Loads a fixture image by name. An unreadable or malformed file stops the whole run through
// qFatal, so no test goes on with an empty drive.
platform::SimulatedSmartDrive Fixture(const std::string& name) {
    auto d = platform::LoadSimulatedSmartDrive(vt::test::ImagePath(name));
    if (!d) qFatal("not a drive file: %s", name.c_str());
    return *d;
}

// One attribute as SetAttributes lays it out. Only the low 48 bits of raw are kept, since six
// bytes are written.
struct AttrRow {
    std::uint8_t id;
    std::uint8_t value;
    std::uint8_t worst;
    std::uint64_t raw;
    std::uint8_t threshold;
};

// Replaces the drive's attribute table (values and thresholds sectors).
void SetAttributes(platform::SimulatedSmartDrive& d, const std::vector<AttrRow>& rows) {
    // Both sectors are zeroed first, so every slot past the given rows has id 0 and is an empty
    // entry. The rows land in slots 0, 1, 2 and so on, in order.
    d.values.fill(0);
    d.thresholds.fill(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each entry is 12 bytes after a 2-byte header. Entry 1 starts at 2 + 12 = 14, with the
        // value at 17, worst at 18 and raw at 19 to 24. The threshold sector uses the same slot
        // offsets: id at off, threshold at off + 1.
        const std::size_t off = 2 + 12 * i;
        d.values[off] = rows[i].id;
        d.values[off + 3] = rows[i].value;
        d.values[off + 4] = rows[i].worst;
        // Raw is stored low byte first: 1234 (0x4D2) puts 0xD2 at off + 5 and 0x04 at off + 6, and
        // all higher bytes are 0.
        for (int k = 0; k < 6; ++k) d.values[off + 5 + k] = static_cast<std::uint8_t>(rows[i].raw >> (8 * k));
        d.thresholds[off] = rows[i].id;
        d.thresholds[off + 1] = rows[i].threshold;
    }
}

// Identify words 60 and 61: the 28-bit sector count.
void SetSectors28(platform::SimulatedSmartDrive& d, std::uint32_t count) {
    // Identify words are little-endian, so word 60 starts at byte 120 and the four bytes hold the
    // count low byte first. The window's capacity label is derived from this value.
    for (int k = 0; k < 4; ++k) d.identify[120 + k] = static_cast<std::uint8_t>(count >> (8 * k));
}

// ATA text in the identify data: first character of each word in its high byte.
void SetText(platform::SimulatedSmartDrive& d, int word, const std::string& bytes) {
    // The index word * 2 + (i ^ 1) swaps each byte pair: for word 10, character 0 goes to byte 21
    // and character 1 to byte 20. Only bytes.size() bytes are written, so callers pass the field's
    // full length, padding included, to overwrite the fixture's text.
    for (std::size_t i = 0; i < bytes.size(); ++i) d.identify[word * 2 + (i ^ 1)] = static_cast<std::uint8_t>(bytes[i]);
}

// Text of a cell by row position. The row must exist, since the item pointer is used unchecked.
QString Cell(const TfrmSmart& w, int row, int col) { return w.ListView1->topLevelItem(row)->text(col); }

// The row of an attribute id, null when the table has none.
QTreeWidgetItem* RowOf(const TfrmSmart& w, int id) {
    // Ids are matched against the ID column as the window writes it: lowercase hex without
    // padding, so 194 is found as "c2" and 5 as "5".
    for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i)
        if (w.ListView1->topLevelItem(i)->text(ColId) == QString::number(id, 16)) return w.ListView1->topLevelItem(i);
    return nullptr;
}

// Reads the image index the window stored with the row under Qt::UserRole + 1 in the name column.
// The tests expect 0 for a normal row and 3 for a dangerous one.
int ImageOf(const QTreeWidgetItem* row) { return row->data(ColName, Qt::UserRole + 1).toInt(); }

// The combo box shows the identify model field whole, so the expected text is the model padded
// with blanks to its 40 bytes.
QString Padded(const char* model) { return QString::fromLatin1(model).leftJustified(40, QLatin1Char(' ')); }

// Expected status panel text for verdict v, built from the same HealthText table the window uses.
// The tests see 0 for a healthy drive and 2 for a failing one.
QString Verdict(int v) { return QStringLiteral(" S.M.A.R.T. 检测报告 ") + U(HealthText[v]); }

// A user's choice of a line of the drive box.
void Choose(TfrmSmart& w, int index) {
    // Qt emits activated only on user interaction, so setCurrentIndex alone would not run the
    // window's handler for the chosen drive. The signal is therefore emitted by hand.
    w.ComboBox1->setCurrentIndex(index);
    emit w.ComboBox1->activated(index);
}

}  // namespace

// Qt Test object: init and cleanup wrap every test, and the other private slots are the tests and
// their _data row tables.
class SmartWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<vt::test::TempDir> dir_;
    // The running test's window lives here, so cleanup destroys it even when a failing QCOMPARE
    // returns early.
    std::unique_ptr<TfrmSmart> window_;

    // Serialises a drive with FormatSimulatedSmartDrive into the test's temporary directory and
    // returns the path for a profile's file= line. A failed open or short write stops the run.
    std::string Write(const std::string& name, const platform::SimulatedSmartDrive& d) {
        const std::string path = dir_->Path() + "/" + name;
        const std::vector<std::uint8_t> bytes = platform::FormatSimulatedSmartDrive(d);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) qFatal("cannot write %s", path.c_str());
        std::fclose(f);
        return path;
    }

    // A machine of one simulated drive at number 0.
    void InstallOne(const platform::SimulatedSmartDrive& d) {
        // The written file sits in dir_, so this must run after init; the path stays valid until
        // cleanup.
        vt::test::InstallProfile("[smart.0]\nfile=" + Write("drive.smart", d) + "\n");
    }

    // Installs the profile before the window exists, since constructing and showing it probes the
    // drives of the profile in force.
    TfrmSmart& Open(const std::string& profile) {
        vt::test::InstallProfile(profile);
        return Show();
    }

    TfrmSmart& Show() {
        // Replacing window_ destroys any earlier window first, so only one health window is alive
        // at a time.
        window_ = std::make_unique<TfrmSmart>();
        window_->show();
        return *window_;
    }

private slots:
    // Each test gets its own directory, so files written by Write never carry over.
    void init() { dir_ = std::make_unique<vt::test::TempDir>(); }
    void cleanup() {
        // Modal windows left open by a test are closed first, then the window, then the directory
        // holding its drive files.
        vt::uitest::CloseModalWindows();
        window_.reset();
        dir_.reset();
        // The program's tool windows and help opener, where a test set them.
        for (auto tool : {ui::TTool::StandardRecovery, ui::TTool::AdvancedRecovery, ui::TTool::HealthDiagnosis})
            ui::RegisterToolWindow(tool, {});
        SetSmartHelpOpener({});
    }

    void ListsTheDrivesThatAnswerIdentifyAndShowsTheFirst() {
        TfrmSmart& w = Open(kFourDrives);
        // The model texts, all 40 bytes of them: the blanks that pad them stay.
        QCOMPARE(w.ComboBox1->count(), 4);
        QCOMPARE(w.ComboBox1->itemText(0), Padded("VTSIM HD080 ATA-6"));
        QCOMPARE(w.ComboBox1->itemText(1), Padded("VTSIM DVD-ROM 16X"));
        QCOMPARE(w.ComboBox1->itemText(2), Padded("VTSIM HD160 WORN"));
        QCOMPARE(w.ComboBox1->itemText(3), Padded("VTSIM HD040 NOTHRESH"));
        // SmartDrives is the window's shared drive list. Its entries line up with the combo box
        // lines and record the drive number each line reads.
        QCOMPARE(SmartDrives.size(), std::size_t{4});
        for (int n = 0; n < 4; ++n) QCOMPARE(int(SmartDrives[std::size_t(n)].DriveNumber), n);

        QCOMPARE(w.ComboBox1->currentIndex(), 0);
        QCOMPARE(w.Label9->text(), QStringLiteral("74.53 GB"));  // 156301488 sectors
        QCOMPARE(w.Label11->text(), QStringLiteral("VT1.02"));
        QCOMPARE(w.Label13->text(), QStringLiteral("VTS0080A1B2C3"));
        QCOMPARE(w.Label15->text(), U("激活的"));
        QCOMPARE(w.StatusPanel->text(), Verdict(0));
        QCOMPARE(w.ListView1->topLevelItemCount(), 13);
        QCOMPARE(w.Label5->text(), QStringLiteral("No"));  // no row selected yet
    }

    void SendsOnlyIdentifyEnableAndTheTwoReads() {
        // One drive at number 1: every traced request must name PhysicalDrive1, so probes of the
        // other numbers leave no trace entry.
        vt::test::InstallProfile("[smart.1]\nfile=smart-ata.smart\n");
        // The trace is cleared before and after, so only requests made while the window is shown
        // count and none leak into later tests.
        platform::DeviceTrace::Clear();
        platform::DeviceTrace::Enable(true);
        Show();
        platform::DeviceTrace::Enable(false);
        // code, features register, command register of each request
        std::vector<std::tuple<std::uint32_t, int, int>> sent;
        for (const platform::DeviceRequest& r : platform::DeviceTrace::Requests()) {
            QCOMPARE(QString::fromStdString(r.device), QStringLiteral("\\\\.\\PhysicalDrive1"));
            // The version query carries no register block, so -1 stands in for both registers. For
            // the others, input bytes 4 and 10 are the features and command registers.
            if (r.code == win::SMART_GET_VERSION) sent.emplace_back(r.code, -1, -1);
            else sent.emplace_back(r.code, r.input.at(4), r.input.at(10));
        }
        platform::DeviceTrace::Clear();
        const std::vector<std::tuple<std::uint32_t, int, int>> expected = {
            {win::SMART_GET_VERSION, -1, -1},
            {win::SMART_RCV_DRIVE_DATA, 0x00, 0xEC},      // identify, while the list is built
            {win::SMART_SEND_DRIVE_COMMAND, 0xD8, 0xB0},  // enable
            {win::SMART_RCV_DRIVE_DATA, 0xD0, 0xB0},      // values
            {win::SMART_RCV_DRIVE_DATA, 0xD1, 0xB0},      // thresholds
        };
        // The whole sequence is compared, so an extra request, such as a second identify or
        // enable, or a change of order, fails.
        QVERIFY(sent == expected);
    }

    // A desktop's block devices: six snap packages on loop devices, an LVM
    // volume over sda2, the SATA disk, the NVMe disk and a USB stick. The
    // window asks drives 0 to 3, and these are the SATA disk, the NVMe disk
    // and the stick (the volume fourth): no snap is asked.
    void ProbesTheRealDisksFirst() {
        // Builds a fake sysfs and /dev tree under the temporary directory, from which
        // AddRealDevices makes the machine's physical drives.
        vt::test::FakeBlockDevices devices(dir_->Path());
        for (int n = 0; n < 6; ++n)
            devices.Add("loop" + std::to_string(n)).BoundTo("/var/lib/snapd/snaps/app_" + std::to_string(n) + ".snap").ReadOnly();
        devices.Add("dm-0");
        devices.Add("sda", {"sda1", "sda2"});
        devices.Add("nvme0n1", {"nvme0n1p1"});
        devices.Add("sdb", {"sdb1"}).Removable();
        platform::MachineConfig machine;
        platform::Machine::AddRealDevices(machine, devices.SysfsRoot(), devices.DevRoot());
        platform::Machine::Install(std::move(machine));
        platform::DeviceTrace::Clear();
        platform::DeviceTrace::Enable(true);
        Show();
        platform::DeviceTrace::Enable(false);
        // The device file behind each drive the window asked for its
        // S.M.A.R.T. interface.
        QStringList asked;
        for (const platform::DeviceRequest& r : platform::DeviceTrace::Requests()) {
            // The version query marks each drive the window asked.
            if (r.code != win::SMART_GET_VERSION) continue;
            const QString name = QString::fromStdString(r.device);
            QVERIFY(name.startsWith(QStringLiteral("\\\\.\\PhysicalDrive")));
            // mid(17) skips the 17 characters of the \\.\PhysicalDrive prefix and leaves the drive
            // number, which maps back to the machine's drive and its device file.
            const platform::PhysicalDriveConfig* drive = platform::Machine::Current().Physical(name.mid(17).toInt());
            QVERIFY(drive);
            // Dropping the dev root and its slash leaves the device name, for example sda.
            asked << QString::fromStdString(drive->source.substr(devices.DevRoot().size() + 1));
        }
        platform::DeviceTrace::Clear();
        // Order matters: the three whole disks come first, then the volume, and no loop device
        // appears.
        QCOMPARE(asked, (QStringList{QStringLiteral("sda"), QStringLiteral("nvme0n1"), QStringLiteral("sdb"),
                                     QStringLiteral("dm-0")}));
    }

    void TheRowsOfTheHealthyDrive() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        // id, name of the id, worst, value, threshold, raw data, meaning, status
        struct Expected {
            int id;
            const char* idText;
            const char* worst;
            const char* value;
            const char* threshold;
            const char* raw;
            const char* meaning;
            const char* status;
        };
        // Raw data is 12 uppercase hex digits for six bytes; 23456 is 0x5BA0. Only ids 4, 9, 12
        // and 194 get a meaning here. With threshold 0 the status is the skipped text whatever the
        // value.
        const Expected rows[] = {
            {1, "1", "100", "100", "16", "000000000000", "", "值正常"},
            {4, "4", "100", "100", "0", "0000000004D2", "1234 次", "总是略过"},
            {9, "9", "97", "97", "0", "000000005BA0", "23456", "总是略过"},
            {12, "c", "100", "100", "0", "0000000005F0", "1520 次", "总是略过"},
            {194, "c2", "128", "142", "0", "000000000026", "38 ℃(摄氏度)", "总是略过"},
            {199, "c7", "200", "200", "0", "000000000000", "", "总是略过"},
        };
        for (const Expected& e : rows) {
            QTreeWidgetItem* row = RowOf(w, e.id);
            QVERIFY2(row, e.idText);
            // Names come from GetSmartAttrName, so the row must use that table's text for its id.
            QCOMPARE(row->text(ColName), QString::fromStdString(GetSmartAttrName(e.id)));
            QCOMPARE(row->text(ColId), QString::fromLatin1(e.idText));
            QCOMPARE(row->text(ColWorst), QString::fromLatin1(e.worst));
            QCOMPARE(row->text(ColValue), QString::fromLatin1(e.value));
            QCOMPARE(row->text(ColThreshold), QString::fromLatin1(e.threshold));
            QCOMPARE(row->text(ColRaw), QString::fromLatin1(e.raw));
            QCOMPARE(row->text(ColMeaning), U(e.meaning));
            QCOMPARE(row->text(ColStatus), U(e.status));
            // Every listed row is a normal row, image 0, and carries an icon.
            QCOMPARE(ImageOf(row), 0);
            QVERIFY(!row->icon(ColName).isNull());
        }
        // In the order of the drive's table.
        QCOMPARE(Cell(w, 0, ColId), QStringLiteral("1"));
        QCOMPARE(Cell(w, 12, ColId), QStringLiteral("c7"));
    }

    void StatusAndColumnsOfOneAttribute_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<qulonglong>("raw");
        QTest::addColumn<QString>("raw_text");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("verdict");
        const QString normal = U("值正常"), danger = U("危险的"), skipped = U("总是略过");
        // A value equal to its threshold already counts as danger: with threshold 100, value 100
        // is danger and 101 normal. One danger row is enough for verdict 2 and row image 3.
        QTest::newRow("value at threshold") << 5 << 100 << 100 << 0ULL << "000000000000" << "" << danger << 3 << 2;
        QTest::newRow("value above") << 5 << 101 << 100 << 0ULL << "000000000000" << "" << normal << 0 << 0;
        QTest::newRow("value below") << 7 << 20 << 67 << 0ULL << "000000000000" << "" << danger << 3 << 2;
        // A threshold of 0 gives the skipped status even at value 0, and the row leaves the
        // verdict at 0.
        QTest::newRow("no threshold, value 0") << 5 << 0 << 0 << 0ULL << "000000000000" << "" << skipped << 0 << 0;
        // Compared as unsigned bytes.
        QTest::newRow("value 253, threshold 254") << 1 << 253 << 254 << 0ULL << "000000000000" << "" << danger << 3 << 2;
        QTest::newRow("value 254, threshold 253") << 1 << 254 << 253 << 0ULL << "000000000000" << "" << normal << 0 << 0;
        // 40 is 0x28. The raw column shows all six bytes; the meaning shows degrees, and for
        // 0x003700140021 the low 16 bits 0x0021 give 33.
        QTest::newRow("temperature 40") << 194 << 100 << 0 << 40ULL << "000000000028" << U("40 ℃(摄氏度)") << skipped << 0 << 0;
        // Only the low 16 bits are the temperature (the rest: minimum, maximum).
        QTest::newRow("temperature with limits") << 194 << 100 << 0 << 0x003700140021ULL << "003700140021"
                                                 << U("33 ℃(摄氏度)") << skipped << 0 << 0;
        // Power-on hours show as plain decimal without a unit. In the next row, the low 32 bits of
        // 0xABCDFFFFFFFF are 0xFFFFFFFF, shown as 4294967295.
        QTest::newRow("hours 1234") << 9 << 99 << 0 << 1234ULL << "0000000004D2" << "1234" << skipped << 0 << 0;
        // The low 32 bits, unsigned.
        QTest::newRow("hours, 48 bits") << 9 << 99 << 0 << 0xABCDFFFFFFFFULL << "ABCDFFFFFFFF" << "4294967295"
                                        << skipped << 0 << 0;
        QTest::newRow("start/stop") << 4 << 99 << 0 << 7ULL << "000000000007" << U("7 次") << skipped << 0 << 0;
        // 3000000000 is 0xB2D05E00, above the signed 32-bit range, and is still shown as positive
        // with the count suffix.
        QTest::newRow("power cycles") << 12 << 99 << 0 << 3000000000ULL << "0000B2D05E00" << U("3000000000 次")
                                      << skipped << 0 << 0;
        // The top byte 0x01 does not reach the meaning, which reads 2.
        QTest::newRow("retracts") << 192 << 99 << 0 << 0x010000000002ULL << "010000000002" << U("2 次") << skipped
                                  << 0 << 0;
        // An id without a rule of its own gets an empty meaning but still shows its raw bytes.
        QTest::newRow("other id, raw shown only") << 197 << 100 << 0 << 12ULL << "00000000000C" << "" << skipped << 0
                                                  << 0;
    }
    void StatusAndColumnsOfOneAttribute() {
        QFETCH(int, id);
        QFETCH(int, value);
        QFETCH(int, threshold);
        QFETCH(qulonglong, raw);
        QFETCH(QString, raw_text);
        QFETCH(QString, meaning);
        QFETCH(QString, status);
        QFETCH(int, image);
        QFETCH(int, verdict);
        platform::SimulatedSmartDrive d = Fixture("smart-ata.smart");
        // Row 0 is a fixed normal attribute (value 100 over threshold 16), so the verdict depends
        // only on the row under test. That row lands at table row 1 with worst fixed at 90.
        SetAttributes(d, {{1, 100, 100, 0, 16},
                          {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(value), 90, raw,
                           static_cast<std::uint8_t>(threshold)}});
        InstallOne(d);
        TfrmSmart& w = Show();
        QCOMPARE(w.ListView1->topLevelItemCount(), 2);
        QCOMPARE(Cell(w, 1, ColValue), QString::number(value));
        QCOMPARE(Cell(w, 1, ColWorst), QStringLiteral("90"));
        QCOMPARE(Cell(w, 1, ColThreshold), QString::number(threshold));
        QCOMPARE(Cell(w, 1, ColRaw), raw_text);
        QCOMPARE(Cell(w, 1, ColMeaning), meaning);
        QCOMPARE(Cell(w, 1, ColStatus), status);
        QCOMPARE(ImageOf(w.ListView1->topLevelItem(1)), image);
        QCOMPARE(w.StatusPanel->text(), Verdict(verdict));
        // Calling FillSmartTable again for drive index 0 refills the list and returns the same
        // verdict the status panel shows.
        QCOMPARE(FillSmartTable(0, w.ListView1), verdict);
    }

    void EmptyEntriesAreSkippedWhereverTheyStand() {
        platform::SimulatedSmartDrive d = Fixture("smart-ata.smart");
        // Entries with id 0 are skipped even between real ones, including the first slot whose
        // value, raw and threshold are all set; ids 3 and 5 remain.
        SetAttributes(d, {{0, 100, 100, 5, 10}, {3, 100, 100, 0, 24}, {0, 1, 1, 0, 0}, {5, 100, 100, 0, 5}});
        // The last of the 30 entries counts too.
        d.values[2 + 12 * 29] = 0xFA;
        d.values[2 + 12 * 29 + 3] = 100;
        d.thresholds[2 + 12 * 29 + 1] = 0;
        InstallOne(d);
        TfrmSmart& w = Show();
        QCOMPARE(w.ListView1->topLevelItemCount(), 3);
        QCOMPARE(Cell(w, 0, ColId), QStringLiteral("3"));
        QCOMPARE(Cell(w, 1, ColId), QStringLiteral("5"));
        QCOMPARE(Cell(w, 2, ColId), QStringLiteral("fa"));
        QCOMPARE(Cell(w, 2, ColStatus), U("总是略过"));
    }

    void TheFailingDriveGetsTheThirdVerdict() {
        TfrmSmart& w = Open(kFourDrives);
        Choose(w, 2);
        QCOMPARE(w.Label9->text(), QStringLiteral("128.00 GB"));  // the 28-bit count at its maximum
        QCOMPARE(w.Label11->text(), QStringLiteral("VT3.10"));
        QCOMPARE(w.Label13->text(), QStringLiteral("VTS0160F9E8D7"));
        QCOMPARE(w.ListView1->topLevelItemCount(), 11);
        QTreeWidgetItem* reallocated = RowOf(w, 5);
        QCOMPARE(reallocated->text(ColValue), QStringLiteral("5"));
        QCOMPARE(reallocated->text(ColThreshold), QStringLiteral("5"));
        QCOMPARE(reallocated->text(ColStatus), U("危险的"));
        // Value 5 at threshold 5 is danger with image 3, which alone makes the verdict 2 while
        // attribute 1 stays normal.
        QCOMPARE(ImageOf(reallocated), 3);
        QCOMPARE(RowOf(w, 1)->text(ColStatus), U("值正常"));
        QCOMPARE(w.Label15->text(), U("激活的"));
        QCOMPARE(w.StatusPanel->text(), Verdict(2));
    }

    void CapacityFromThe28BitCount_data() {
        QTest::addColumn<quint32>("sectors");
        QTest::addColumn<QString>("capacity");
        // Capacity is sectors times 512 bytes in units of 2^30, with two decimals. 268435455 × 512
        // / 2^30 is just under 128 and shows as 128.00; 16514064 gives 7.87; 0x80000000 gives
        // exactly 1024.
        QTest::newRow("28-bit maximum") << 268435455u << "128.00 GB";
        QTest::newRow("16514064") << 16514064u << "7.87 GB";
        QTest::newRow("none") << 0u << "0.00 GB";
        // Unsigned: a count with the top bit set is not negative.
        QTest::newRow("top bit set") << 0x80000000u << "1024.00 GB";
    }
    void CapacityFromThe28BitCount() {
        QFETCH(quint32, sectors);
        QFETCH(QString, capacity);
        platform::SimulatedSmartDrive d = Fixture("smart-ata.smart");
        SetSectors28(d, sectors);
        InstallOne(d);
        // Only Label9 is checked; the rest of the drive is the unchanged fixture.
        QCOMPARE(Show().Label9->text(), capacity);
    }

    void FirmwareAndSerialAreTrimmedTheModelIsNot() {
        platform::SimulatedSmartDrive d = Fixture("smart-ata.smart");
        // Serial, word 10, 20 bytes: tab, blanks, text, control bytes and NULs. Only "SER 42"
        // survives, so whitespace, the trailing control bytes and NULs around the text are all
        // cut, while the inner blank stays.
        SetText(d, 10, std::string("\t  SER 42  \x01\x02  ", 16) + std::string(4, '\0'));
        // Firmware, word 23, 8 bytes: the CR, LF and NULs after the text are cut, and the inner
        // blank stays.
        SetText(d, 23, std::string(" F W\r\n\0\0", 8));
        // Model, word 27, 40 bytes: its leading blanks are kept and the trailing ones are too,
        // since Padded restores them to 40, so the model is shown untrimmed.
        SetText(d, 27, "  LEADING AND TRAILING  " + std::string(16, ' '));
        InstallOne(d);
        TfrmSmart& w = Show();
        QCOMPARE(w.Label13->text(), QStringLiteral("SER 42"));
        QCOMPARE(w.Label11->text(), QStringLiteral("F W"));
        QCOMPARE(w.ComboBox1->itemText(0), Padded("  LEADING AND TRAILING"));
    }

    void FirmwareAndSerialLedByNulBytes_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<QString>("serialText");
        QTest::addColumn<QString>("firmwareText");
        // The fields begin with NULs. These are dropped along with blanks, and an all-NUL field
        // gives an empty label.
        QTest::newRow("NULs before the text") << QByteArray("\0\0\0\0\0WD-WCC4E1234567", 20)
                                              << QByteArray("\0\0" "81.0A", 8) << "WD-WCC4E1234567" << "81.0A";
        QTest::newRow("NULs and blanks around the text")
            << QByteArray("\0 \0 S1D5NX0H\0\0\0\0\0\0\0\0\0\0\0", 20) << QByteArray("\0 EXT0\0 \0", 8) << "S1D5NX0H" << "EXT0";
        QTest::newRow("all NUL") << QByteArray(20, '\0') << QByteArray(8, '\0') << "" << "";
    }
    void FirmwareAndSerialLedByNulBytes() {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, firmware);
        QFETCH(QString, serialText);
        QFETCH(QString, firmwareText);
        platform::SimulatedSmartDrive d = Fixture("smart-ata.smart");
        // toStdString keeps the embedded NULs, since each QByteArray was built with an explicit
        // length.
        SetText(d, 10, serial.toStdString());
        SetText(d, 23, firmware.toStdString());
        InstallOne(d);
        TfrmSmart& w = Show();
        QCOMPARE(w.Label13->text(), serialText);
        QCOMPARE(w.Label11->text(), firmwareText);
        QCOMPARE(w.StatusPanel->text(), Verdict(0));  // the drive is read as before
    }

    void DrivesZeroAndTwoListInOrderAndTheSecondLineReadsDriveTwo() {
        // Profile order does not matter: drives list by number, so drive 0 comes first though
        // written second.
        TfrmSmart& w = Open("[smart.2]\nfile=smart-failing.smart\n[smart.0]\nfile=smart-ata.smart\n");
        QCOMPARE(w.ComboBox1->count(), 2);
        QCOMPARE(w.ComboBox1->itemText(0), Padded("VTSIM HD080 ATA-6"));
        QCOMPARE(w.ComboBox1->itemText(1), Padded("VTSIM HD160 WORN"));
        // The second line records drive number 2, not 1, so choosing it reads drive 2.
        QCOMPARE(int(SmartDrives[1].DriveNumber), 2);
        Choose(w, 1);
        QCOMPARE(w.Label13->text(), QStringLiteral("VTS0160F9E8D7"));
        QCOMPARE(w.ListView1->topLevelItemCount(), 11);
        QCOMPARE(w.StatusPanel->text(), Verdict(2));
        Choose(w, 0);
        QCOMPARE(w.ListView1->topLevelItemCount(), 13);
        QCOMPARE(w.StatusPanel->text(), Verdict(0));
    }

    // A device that answers identify but refuses the rest: an ATAPI device,
    // a drive that refuses enable, one that refuses a read.
    void DriveThatRefuses_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("serial");
        QTest::newRow("ATAPI device") << "smart-atapi.smart" << "" << "" << "VTD0016X0042";
        QTest::newRow("enable") << "smart-ata.smart" << "d8" << "" << "VTS0080A1B2C3";
        QTest::newRow("values") << "smart-ata.smart" << "d0" << U("读取属性错误。") << "VTS0080A1B2C3";
        QTest::newRow("thresholds") << "smart-nothresh.smart" << "" << U("读取极限错误。") << "VTS0040N0T4R";
    }
    void DriveThatRefuses() {
        QFETCH(QString, file);
        QFETCH(QString, refuse);
        QFETCH(QString, box);
        QFETCH(QString, serial);
        platform::SimulatedSmartDrive refusing = Fixture(file.toStdString());
        // The refused command is given as its features register in hex, so "d8" refuses enable and
        // "d0" the values read.
        if (!refuse.isEmpty()) refusing.refused.push_back(static_cast<std::uint8_t>(refuse.toUInt(nullptr, 16)));
        // The healthy drive at 0 fills the table first; the refusing one is
        // drive 1.
        vt::test::InstallProfile("[smart.0]\nfile=smart-ata.smart\n[smart.1]\nfile=" +
                                 Write("refusing.smart", refusing) + "\n");
        // The recorder is live before the window opens, so a box raised while drive 0 fills the
        // table would also count.
        platform::MessageBoxRecorder boxes;
        TfrmSmart& w = Show();
        QCOMPARE(w.ComboBox1->count(), 2);
        QCOMPARE(w.ListView1->topLevelItemCount(), 13);
        Choose(w, 1);
        // A refusal clears the table, status panel and Label15 rather than keeping drive 0's rows.
        QCOMPARE(w.ListView1->topLevelItemCount(), 0);
        QCOMPARE(w.StatusPanel->text(), QString());
        QCOMPARE(w.Label15->text(), QString());
        // The identity of the chosen drive is shown all the same.
        QCOMPARE(w.Label13->text(), serial);
        // An ATAPI device and a refused enable raise no box. A failed values or thresholds read
        // raises one error box with its own text; the nothresh fixture fails the thresholds read
        // by itself.
        if (box.isEmpty()) {
            QCOMPARE(boxes.calls.size(), std::size_t{0});
        } else {
            QCOMPARE(boxes.calls.size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(boxes.calls[0].text), box);
            QCOMPARE(boxes.calls[0].type, win::UINT(win::MB_OK | win::MB_ICONERROR));
        }
        // FillSmartTable returns -1 for such a drive, apart from every verdict.
        QCOMPARE(FillSmartTable(1, w.ListView1), -1);
    }

    void ADriveThatNoLongerOpensKeepsThePreviousRows() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n[smart.1]\nfile=smart-failing.smart\n");
        QCOMPARE(w.ListView1->topLevelItemCount(), 13);
        // Drive 1 goes away behind the window's back.
        vt::test::InstallProfile("[smart.0]\nfile=smart-ata.smart\n");
        platform::MessageBoxRecorder boxes;
        // The drive can no longer be opened. Unlike a refusal, the old rows stay, only Label15 and
        // the status panel clear, and no box appears.
        Choose(w, 1);
        QCOMPARE(w.ListView1->topLevelItemCount(), 13);
        QCOMPARE(Cell(w, 0, ColId), QStringLiteral("1"));
        // The serial is drive 1's, as read when the list was built, not read from the drive now.
        QCOMPARE(w.Label13->text(), QStringLiteral("VTS0160F9E8D7"));
        QCOMPARE(w.Label15->text(), QString());
        QCOMPARE(w.StatusPanel->text(), QString());
        QCOMPARE(boxes.calls.size(), std::size_t{0});
    }

    void RefreshWithNoDriveLeavesTheLabelsAndTheTable() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-failing.smart\n");
        QCOMPARE(w.ListView1->topLevelItemCount(), 11);
        // A profile with no drives and real devices hidden, so the refresh finds nothing.
        vt::test::InstallProfile("[machine]\nhide_real_devices=1\n");
        // With no line left, nothing is shown afresh: the failing drive's table, serial and
        // verdict all stay.
        w.RefreshDriveList1->trigger();
        QCOMPARE(w.ComboBox1->count(), 0);
        QVERIFY(SmartDrives.empty());
        QCOMPARE(w.ListView1->topLevelItemCount(), 11);
        QCOMPARE(w.Label13->text(), QStringLiteral("VTS0160F9E8D7"));
        QCOMPARE(w.StatusPanel->text(), Verdict(2));
    }

    void RefreshProbesAgainAndShowsTheFirstDriveFound() {
        TfrmSmart& w = Open("[smart.3]\nfile=smart-failing.smart\n");
        QCOMPARE(w.ComboBox1->count(), 1);
        vt::test::InstallProfile("[smart.1]\nfile=smart-ata.smart\n[smart.3]\nfile=smart-failing.smart\n");
        w.RefreshDriveList1->trigger();
        QCOMPARE(w.ComboBox1->count(), 2);
        QCOMPARE(w.ComboBox1->currentIndex(), 0);
        QCOMPARE(w.Label13->text(), QStringLiteral("VTS0080A1B2C3"));
        QCOMPARE(w.StatusPanel->text(), Verdict(0));
        QCOMPARE(int(SmartDrives[0].DriveNumber), 1);
        QCOMPARE(int(SmartDrives[1].DriveNumber), 3);
    }

    void Windows9xWithoutTheDriverBoxesOncePerDriveProbed() {
        platform::MessageBoxRecorder boxes;
        // A 9x machine without SmartVSD.vxd: each of the four probed drives gets one error box,
        // and no drive is listed.
        TfrmSmart& w = Open("[machine]\nhide_real_devices=1\nfamily=9x\nsmartvsd=missing\n" + std::string(kFourDrives));
        QCOMPARE(w.ComboBox1->count(), 0);
        QCOMPARE(boxes.calls.size(), std::size_t{4});
        for (const auto& call : boxes.calls) {
            QCOMPARE(QString::fromStdString(call.text), U("无法打开 'SmartVSD.vxd'."));
            QCOMPARE(call.type, win::UINT(win::MB_OK | win::MB_ICONERROR));
        }
    }

    void Windows9xReadsThroughTheDriverAndColoursTheStatusBar() {
        TfrmSmart& w = Open("[machine]\nhide_real_devices=1\nfamily=9x\n" + std::string(kFourDrives));
        QCOMPARE(w.ComboBox1->count(), 4);
        QCOMPARE(w.StatusPanel->text(), Verdict(0));
        Choose(w, 2);
        QCOMPARE(w.StatusPanel->text(), Verdict(2));
        // Through the driver the drives read as on NT. On 9x the status bar also fills its
        // background with the face colour 236, 233, 216.
        QVERIFY(w.StatusBar1->autoFillBackground());
        QCOMPARE(w.StatusBar1->palette().color(QPalette::Window), QColor(236, 233, 216));
    }

    void OnNtTheStatusBarKeepsItsSystemColour() {
        TfrmSmart& w = Open(kFourDrives);
        // On NT the bar does not fill its own background, so the system palette shows.
        QVERIFY(!w.StatusBar1->autoFillBackground());
    }

    void SelectingARowShowsItsDetails_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("label7");
        QTest::addColumn<QString>("pw");
        // The ID label is two uppercase hex digits (5 as 05, 194 as C2), unlike the ID column. Per
        // the row names, ids 1 and 5 have thresholds in the fixture and 194 and 199 do not.
        QTest::newRow("id 5, with threshold") << 5 << "05" << U("好");
        QTest::newRow("id 194, no threshold") << 194 << "C2" << U("否");
        QTest::newRow("id 1") << 1 << "01" << U("好");
        QTest::newRow("id 199") << 199 << "C7" << U("否");
    }
    void SelectingARowShowsItsDetails() {
        QFETCH(int, id);
        QFETCH(QString, label7);
        QFETCH(QString, pw);
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        QTreeWidgetItem* row = RowOf(w, id);
        QVERIFY(row);
        // Selecting the item is enough, without a click: the details follow the selection change.
        row->setSelected(true);
        QCOMPARE(w.Label2->text(), QString::fromStdString(GetSmartAttrName(id)));
        QCOMPARE(w.Label7->text(), label7);
        QCOMPARE(w.Memo1->toPlainText(), QString::fromStdString(GetSmartAttrDescription(id)));
        QCOMPARE(w.Label5->text(), pw);
    }

    void DetailsStayUntilAnotherRowIsSelected() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n[smart.1]\nfile=smart-failing.smart\n");
        // A real click in the viewport selects the row, as a user would.
        QTest::mouseClick(w.ListView1->viewport(), Qt::LeftButton, {},
                          w.ListView1->visualItemRect(RowOf(w, 194)).center());
        QCOMPARE(w.Label7->text(), QStringLiteral("C2"));
        Choose(w, 1);  // the table is rebuilt, nothing is selected
        QVERIFY(w.ListView1->selectedItems().isEmpty());
        QCOMPARE(w.Label7->text(), QStringLiteral("C2"));
        QCOMPARE(w.Label5->text(), U("否"));
        // Making row 5 current selects it too, and the details move to attribute 5.
        w.ListView1->setCurrentItem(RowOf(w, 5));
        QCOMPARE(w.Label7->text(), QStringLiteral("05"));
        QCOMPARE(w.Label5->text(), U("好"));
        // Clearing the selection leaves the last details shown.
        w.ListView1->clearSelection();
        QCOMPARE(w.Label7->text(), QStringLiteral("05"));
    }

    void RowColours() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        const QColor white(255, 255, 255), blue(244, 244, 255), yellow(255, 255, 208);
        // Unselected rows alternate by index, even rows white and odd rows light blue; a selected
        // row is light yellow.
        QCOMPARE(w.ListView1CustomDrawItem(0, false), white);
        QCOMPARE(w.ListView1CustomDrawItem(1, false), blue);
        QCOMPARE(w.ListView1CustomDrawItem(2, false), white);
        QCOMPARE(w.ListView1CustomDrawItem(5, false), blue);
        QCOMPARE(w.ListView1CustomDrawItem(1, true), yellow);
        QCOMPARE(w.ListView1CustomDrawItem(4, true), yellow);

        // As drawn: the blank right end of each row's "Status" cell.
        w.ListView1->topLevelItem(4)->setSelected(true);
        // The grab is taken after selecting row 4. Logical points are scaled by the device pixel
        // ratio to read device pixels.
        const QImage shot = w.ListView1->viewport()->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        auto colourOf = [&](int row) {
            const QRect cell = w.ListView1->visualItemRect(w.ListView1->topLevelItem(row));
            // 95 pixels into the 100-pixel Status column lies past its short text, so the pixel
            // shows only the row background.
            const int x = w.ListView1->header()->sectionViewportPosition(ColStatus) + 95;
            return QColor(shot.pixel(QPoint(x, cell.center().y()) * dpr));
        };
        QCOMPARE(colourOf(0), white);
        QCOMPARE(colourOf(1), blue);
        QCOMPARE(colourOf(2), white);
        QCOMPARE(colourOf(3), blue);
        QCOMPARE(colourOf(4), yellow);
        QCOMPARE(colourOf(5), blue);
    }

    void AFocusedSelectedRowIsFlatLightYellow() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Every pixel of the row at the right end of each cell, over the row's
        // height: no tint, outline or focus frame over the yellow.
        auto offColours = [&](int row) {
            const QImage shot = w.ListView1->viewport()->grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const QRect rect = w.ListView1->visualItemRect(w.ListView1->topLevelItem(row));
            int off = 0;
            // For all eight columns, the four pixels from right - 5 to right - 2 on every line of
            // the row are counted when not light yellow.
            for (int col = 0; col < 8; ++col) {
                const int right = w.ListView1->header()->sectionViewportPosition(col) + w.ListView1->columnWidth(col);
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    for (int x = right - 5; x < right - 1; ++x)
                        off += QColor(shot.pixel(QPoint(x, y) * dpr)) != QColor(255, 255, 208);
            }
            return off;
        };
        const QRect third = w.ListView1->visualItemRect(w.ListView1->topLevelItem(3));
        // Clicking selects row 3 and gives the list focus.
        QTest::mouseClick(w.ListView1->viewport(), Qt::LeftButton, {}, third.center());
        QVERIFY(w.ListView1->hasFocus());
        QVERIFY(w.ListView1->topLevelItem(3)->isSelected());
        QCOMPARE(offColours(3), 0);
        QTest::keyClick(w.ListView1, Qt::Key_Down);  // the keys bring the focus frame out
        QVERIFY(w.ListView1->topLevelItem(4)->isSelected());
        QCOMPARE(offColours(4), 0);
        // With the focus on the combo box the list loses it, and the selected row must still be
        // flat yellow.
        w.ComboBox1->setFocus();
        QCOMPARE(offColours(4), 0);
    }

    void LayoutCaptionsAndColours() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        QCOMPARE(w.windowTitle(), QStringLiteral("Vantrel - IDE HDD Health Diagnosis"));
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        // The group title ends in 71 blanks.
        QCOMPARE(w.GroupBox1->title(), QStringLiteral(" Detected Hard Drives:") + QString(71, QLatin1Char(' ')));
        const QStringList columns = {"Attrubute Name", "ID", "Worst", "Value", "Threshold", "Raw Data", "Meaning", "Status"};
        const int widths[] = {240, 35, 60, 60, 70, 120, 90, 100};
        QCOMPARE(w.ListView1->columnCount(), 8);
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(w.ListView1->headerItem()->text(c), columns[c]);
            QCOMPARE(w.ListView1->columnWidth(c), widths[c]);
        }
        QCOMPARE(w.ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(w.ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
        QStringList texts;
        for (QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
        for (const char* t : {"Capacity", "Firmware Revision", "Serial Number", "S.M.A.R.T.", "Attrubite Name: ",
                              "Attribute ID:", "Brief Desc:", "PW Attribute:", "Value Normal",
                              "Warning! Backup Important Data", "Dangerous! Replace This HDD"})
            QVERIFY2(texts.contains(QString::fromLatin1(t)), t);
        QVERIFY(w.Memo1->isReadOnly());
        QCOMPARE(w.Memo1->frameShape(), QFrame::NoFrame);
        // Four row images, each 16 by 16; the legend shows three of them.
        QCOMPARE(w.ImageList1.size(), 4);
        for (const QIcon& icon : w.ImageList1) QCOMPARE(icon.availableSizes().value(0), QSize(16, 16));
        // The legend's pictures are the row images of its three states.
        const QList<QLabel*> legend = w.Panel3->findChildren<QLabel*>();
        int pictures = 0;
        for (QLabel* l : legend) pictures += !l->pixmap().isNull();
        QCOMPARE(pictures, 3);
        const QColor face(236, 233, 216);
        // The window, central widget, legend panel and tool bar all use the face colour, and the
        // memo uses it as its base.
        for (QWidget* part : {static_cast<QWidget*>(&w), w.centralWidget(), w.Panel3, static_cast<QWidget*>(w.ToolBar1)})
            QCOMPARE(part->palette().color(QPalette::Window), face);
        QCOMPARE(w.Memo1->palette().color(QPalette::Base), face);
    }

    void MenusAndToolBar() {
        // No drives are needed to check the menus.
        TfrmSmart& w = Open("[machine]\nhide_real_devices=1\n");
        QCOMPARE(w.ToolButton1->text(), QStringLiteral("Drive "));
        QCOMPARE(w.ToolButton2->text(), QStringLiteral("Help"));
        QCOMPARE(w.ToolButton1->menu(), w.Drive1);
        QCOMPARE(w.ToolButton2->menu(), w.Help1);
        const QList<QAction*> drive = w.Drive1->actions();
        QCOMPARE(drive.size(), 3);
        QCOMPARE(drive[0]->text(), QStringLiteral("Refresh Drive List"));
        QVERIFY(drive[1]->isSeparator());
        QCOMPARE(drive[2], w.acClose);
        QCOMPARE(w.acClose->text(), QStringLiteral("Close"));
        // Close is bound to Ctrl+X and Content to F1.
        QCOMPARE(w.acClose->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
        QCOMPARE(w.Help1->actions(), QList<QAction*>{w.help});
        QCOMPARE(w.help->text(), QStringLiteral("Content"));
        QCOMPARE(w.help->shortcut(), QKeySequence(Qt::Key_F1));
    }

    void MenuButtonsAndItemsLeaveTheVerdictInTheStatusBar() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // After each hover, the bar's temporary message must be empty and the verdict panel
        // visible with its text, so no status tip replaces the verdict.
        auto verdictShown = [&](const char* where) {
            QVERIFY2(w.StatusBar1->currentMessage().isEmpty(), where);
            QVERIFY2(w.StatusPanel->isVisible(), where);
            QCOMPARE(w.StatusPanel->text(), Verdict(0));
        };
        for (QToolButton* button : {w.ToolButton1, w.ToolButton2}) {
            QTest::mouseMove(button, button->rect().center());
            // processEvents delivers the hover before the check.
            QCoreApplication::processEvents();
            verdictShown("button");
            QVERIFY(vt::uitest::HoverMenuItems(button->menu(), &w));
            verdictShown("menu");
            // The menu is closed before the next button, so its popup does not take the next
            // hover.
            button->menu()->close();
        }
    }

    void F1OpensTheHealthTopicOfTheHelp() {
        QWidget* owner = nullptr;
        std::string path, topic;
        int calls = 0;
        // The opener is replaced by a recorder, so no help viewer opens.
        SetSmartHelpOpener([&](QWidget* o, const std::string& p, const std::string& t) {
            owner = o;
            path = p;
            topic = t;
            ++calls;
        });
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // F1 pressed in the list reaches the window's help shortcut, which passes the window as
        // owner.
        QTest::keyClick(w.ListView1, Qt::Key_F1);
        QCOMPARE(calls, 1);
        QCOMPARE(owner, static_cast<QWidget*>(&w));
        QCOMPARE(path, AppDir + "Vantrel.chm");
        QCOMPARE(topic, std::string("Smart.htm"));
        // The menu item calls the same opener, a second time.
        w.help->trigger();  // the menu item
        QCOMPARE(calls, 2);
    }

    void F1WithTheProgramsOpenerShowsTheHealthPage() {
        // Registers the program's tool windows, so help goes through the program's own viewer.
        ui::RegisterToolWindows();
        TfrmSmart& w = Open("[machine]\nhide_real_devices=1\n");
        // Help is looked up under VT_HELP_DIR instead of the program directory.
        w.AppDirectory = VT_HELP_DIR;
        w.help->trigger();
        ui::THelpViewer* viewer = nullptr;
        // The viewer is found among the visible top-level widgets.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<ui::THelpViewer*>(top); v && v->isVisible()) viewer = v;
        QVERIFY(viewer);
        QCOMPARE(viewer->Browser()->documentTitle(), QStringLiteral("IDE HDD Health Diagnosis"));
        QVERIFY(viewer->Browser()->toPlainText().contains(QStringLiteral("NVMe")));
        viewer->close();
    }

    void HelpWithoutAnOpenerDoesNothing() {
        TfrmSmart& w = Open("[machine]\nhide_real_devices=1\n");
        // With the opener cleared in cleanup and no tool windows registered, triggering help must
        // leave the window open.
        w.help->trigger();
        QVERIFY(w.isVisible());
    }

    void CtrlXCloses() {
        TfrmSmart& w = Open("[smart.0]\nfile=smart-ata.smart\n");
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Ctrl+X sent to the list reaches acClose and hides the window.
        QTest::keyClick(w.ListView1, Qt::Key_X, Qt::ControlModifier);
        QVERIFY(!w.isVisible());
    }

    void PwButtonExplainsPreFailureAttributes() {
        TfrmSmart& w = Open("[machine]\nhide_real_devices=1\n");
        // Platform hooks make the box a real modal QMessageBox, which the modal driver answers by
        // clicking Ok.
        ui::InstallPlatformHooks();
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> buttons;
        vt::uitest::ModalDriver driver({[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            box->button(QMessageBox::Ok)->click();
        }});
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        // Once the hooks are removed, the second call goes to the recorder, which shows the raw
        // text with a carriage return between the halves. The modal check only matched its start
        // and end.
        ui::RemovePlatformHooks();
        QCOMPARE(driver.StepsRun(), 1);
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(text.startsWith(U("PW 属性 (前故障预报属性) - 显示对即将面临数据丢失的")));
        QVERIFY(text.endsWith(U("故障(主要根据是否超过门限预测) 发生前的属性预测。 ")));

        platform::MessageBoxRecorder boxes;
        // Calling the click handler directly raises the same box.
        w.SpeedButton1Click();
        QCOMPARE(boxes.calls.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(boxes.calls[0].text),
                 U("PW 属性 (前故障预报属性) - 显示对即将面临数据丢失的\r故障(主要根据是否超过门限预测) 发生前的属性预测。 "));
        QCOMPARE(boxes.calls[0].type, win::UINT(win::MB_OK | win::MB_ICONINFORMATION));
    }

    void TheLauncherOpensItModalMaximisedAndFreesIt() {
        vt::test::InstallProfile("[smart.0]\nfile=smart-failing.smart\n");
        ui::RegisterToolWindows();
        // The launcher lives on the stack; its SpeedButton3 opens the health window.
        TfrmVtMain launcher;
        launcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&launcher));
        QPointer<TfrmSmart> seen;
        bool modal = false, maximised = false, ownerless = false;
        QString status;
        // Runs while the window is modal: records that it is application modal, maximised and
        // without a parent, keeps its verdict, then closes it with acClose so the click returns.
        vt::uitest::ModalDriver driver({[&](QWidget* w) {
            seen = qobject_cast<TfrmSmart*>(w);
            QVERIFY(seen);
            modal = w->windowModality() == Qt::ApplicationModal;
            maximised = w->windowState() & Qt::WindowMaximized;
            ownerless = !w->parentWidget();
            status = seen->StatusPanel->text();
            seen->acClose->trigger();
        }});
        QTest::mouseClick(launcher.SpeedButton3, Qt::LeftButton);
        QCOMPARE(driver.StepsRun(), 1);
        QVERIFY(modal);
        QVERIFY(maximised);
        QVERIFY(ownerless);
        QCOMPARE(status, Verdict(2));
        // The QPointer is null once the window was deleted, so closing it freed it.
        QVERIFY(!seen);  // freed when it closed
    }
};

// Generates main(), which creates the application and runs every test slot of SmartWindow.
QTEST_MAIN(SmartWindow)
#include "SmartMain_test.moc"
