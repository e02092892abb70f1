/*
 * Turns the text report left by a crash into something people can read. Parsing comes first and
 * takes a file whole or refuses it; symbolise then fills in function and source names in place,
 * and the formatter prints what the report holds by then, so without symbolise the frames show
 * just module and offset. Symbol look-up goes from file offset to ELF address to name, through
 * elfutils. The description of the machine is separate and shares no state with the report.
 */
#include "platform/crash_reports.h"

#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSysInfo>
#include <QThread>

#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <memory>

namespace dj::platform {
namespace {

// Compared byte for byte with a report's first line, so changing it refuses the reports already
// written with the old text.
const QByteArray header = "QUAVEX crash report 1";

// The prefix is required: "0x1f" gives 31, while "1f" gives 0 and sets ok to false.
quint64 hexNumber(const QByteArray &text, bool *ok)
{
    return text.startsWith("0x") ? text.mid(2).toULongLong(ok, 16) : (*ok = false, 0);
}

// A name that is not a mangled C++ one, such as a C function's, fails to demangle and is returned
// as it stands. The demangler allocates its result with malloc, hence std::free.
QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                       &std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : name);
}

// The ELF address of a file offset, through the loadable segment that holds it.
std::optional<GElf_Addr> addressOfOffset(Elf *elf, quint64 offset)
{
    size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0)
        return std::nullopt;
    // A segment at file offset 0x1000 with address 0x401000 and 0x500 bytes in the file turns
    // offset 0x1234 into 0x401234. The limit is the size in the file, not in memory, because
    // zero-filled data has no file offset.
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf, int(i), &segment) && segment.p_type == PT_LOAD && offset >= segment.p_offset &&
            offset < segment.p_offset + segment.p_filesz)
            return offset - segment.p_offset + segment.p_vaddr;
    }
    return std::nullopt;
}

// One module opened for symbols at bias 0, so that its ELF addresses are the look-up addresses.
class ModuleSymbols
{
public:
    // A file that cannot be opened raises no error here: m_module stays null and name() leaves the
    // frame as it was.
    explicit ModuleSymbols(const QString &path)
    {
        // Static because the session keeps a pointer to the callbacks for as long as it lives.
        static const Dwfl_Callbacks callbacks = {
            nullptr, dwfl_standard_find_debuginfo, dwfl_offline_section_address, nullptr};
        m_dwfl = dwfl_begin(&callbacks);
        if (!m_dwfl)
            return;
        const QByteArray file = QFile::encodeName(path);
        m_module = dwfl_report_elf(m_dwfl, file.constData(), file.constData(), -1, 0, false);
        dwfl_report_end(m_dwfl, nullptr, nullptr);
    }
    ~ModuleSymbols()
    {
        // Ending the session frees its modules too, so m_module needs no release of its own.
        if (m_dwfl)
            dwfl_end(m_dwfl);
    }
    // A copy would end the same session twice.
    ModuleSymbols(const ModuleSymbols &) = delete;
    ModuleSymbols &operator=(const ModuleSymbols &) = delete;

    // The frame's function and line; a return address is looked up one byte
    // back, inside the call it returns from.
    void name(CrashFrame &frame, bool returnAddress) const
    {
        if (!m_module)
            return;
        GElf_Addr bias = 0;
        Elf *elf = dwfl_module_getelf(m_module, &bias);
        if (!elf)
            return;
        const auto address = addressOfOffset(elf, frame.offset);
        if (!address)
            return;
        // A call can be the last instruction of its function, so the return address may already
        // belong to the next one: 0x401234 is looked up as 0x401233.
        const GElf_Addr lookup = *address + bias - (returnAddress ? 1 : 0);
        if (const char *function = dwfl_module_addrname(m_module, lookup))
            frame.function = demangled(function);
        // Lines need debugging information, names just a symbol table, so a frame may get its
        // function and no source.
        if (Dwfl_Line *line = dwfl_module_getsrc(m_module, lookup)) {
            int number = 0;
            if (const char *source = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr)) {
                frame.source = QString::fromUtf8(source);
                frame.line = number;
            }
        }
    }

private:
    Dwfl *m_dwfl = nullptr;
    Dwfl_Module *m_module = nullptr;
};

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace

std::optional<CrashReport> readCrashReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The final line break yields an empty last element, which puts "end" last but one. A file cut
    // off while being written fails this test.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A whole report: our header first, "end" last (then the final line break).
    if (lines.size() < 3 || lines.first() != header || lines.at(lines.size() - 2) != "end" || !lines.last().isEmpty())
        return std::nullopt;
    CrashReport report;
    bool ok = true;
    for (int i = 1; ok && i < lines.size() - 2; ++i) {
        const QByteArray &line = lines.at(i);
        // The split is at the first blank, so a value may hold blanks itself, as a thread name
        // can.
        const int blank = line.indexOf(' ');
        const QByteArray key = line.left(blank);
        const QByteArray value = blank < 0 ? QByteArray() : line.mid(blank + 1);
        if (key == "signal") {
            report.signal = value.toInt(&ok);
        } else if (key == "code") {
            report.code = value.toInt(&ok);
        } else if (key == "address") {
            report.address = hexNumber(value, &ok);
        } else if (key == "time") {
            report.time = value.toLongLong(&ok);
        } else if (key == "thread") {
            report.thread = QString::fromUtf8(value);
        } else if (key == "pagesize") {
            report.pageSize = value.toULongLong(&ok);
        } else if (key == "statm") {
            for (const QByteArray &pages : value.split(' '))
                report.statm.append(pages.toULongLong(&ok));
        } else if (key == "status" || key == "meminfo") {
            // "VmHWM:    1234 kB"
            const QList<QByteArray> fields = value.simplified().split(' ');
            if (fields.size() >= 2 && fields.first().endsWith(':'))
                report.kibibytes.insert(QString::fromLatin1(fields.first().chopped(1)), fields.at(1).toULongLong(&ok));
        } else if (key == "frame") {
            const QList<QByteArray> fields = value.split(' ');
            ok = fields.size() >= 3;
            if (!ok)
                break;
            CrashFrame frame;
            frame.address = hexNumber(fields.at(0), &ok);
            // A flag of its own, so that a good offset cannot hide a bad address.
            bool offsetOk = true;
            frame.offset = hexNumber(fields.at(1), &offsetOk);
            ok = ok && offsetOk;
            // Cut from the raw value because a path may hold blanks: in "0x7f10 0x10 /opt/my app"
            // the path starts at 6 + 4 + 2 = 12.
            const QByteArray module = value.mid(fields.at(0).size() + fields.at(1).size() + 2);
            if (module != "?")
                frame.module = QFile::decodeName(module);
            report.frames.append(frame);
        } else {
            // An unknown key refuses the report, so a new kind of line needs a branch here before
            // anything writes it.
            ok = false;
        }
    }
    // A report without a signal line still has the initial 0 and is refused here.
    if (!ok || report.signal <= 0)
        return std::nullopt;
    return report;
}

void symbolise(CrashReport &report)
{
    // One session per module path, since many frames tend to share a module and opening it is
    // costly. A module that failed to open stays in the table too and is not tried again.
    QHash<QString, std::shared_ptr<ModuleSymbols>> modules;
    for (int i = 0; i < report.frames.size(); ++i) {
        CrashFrame &frame = report.frames[i];
        // Without an absolute path, as with "[vdso]", there is no file to open.
        if (frame.module.isEmpty() || !frame.module.startsWith(QLatin1Char('/')))
            continue;
        auto &symbols = modules[frame.module];
        if (!symbols)
            symbols = std::make_shared<ModuleSymbols>(frame.module);
        // Frame 0 is where the fault struck; the frames after it hold return addresses.
        symbols->name(frame, i > 0);
    }
}

QString readableCrashReport(const CrashReport &report)
{
    QString text = QStringLiteral("%1 (code %2) at address 0x%3 in thread \"%4\"\n")
                       .arg(signalName(report.signal))
                       .arg(report.code)
                       .arg(report.address, 0, 16)
                       .arg(report.thread);
    text += QStringLiteral("Time: %1\n").arg(QDateTime::fromSecsSinceEpoch(report.time).toUTC().toString(Qt::ISODate));
    // The counts are in pages: 1000 pages of 4096 bytes print as 4096000 bytes.
    if (report.statm.size() >= 2)
        text += QStringLiteral("Memory: %1 bytes in use, %2 bytes resident\n")
                    .arg(report.statm.at(0) * report.pageSize)
                    .arg(report.statm.at(1) * report.pageSize);
    text += QLatin1Char('\n');
    for (int i = 0; i < report.frames.size(); ++i) {
        const CrashFrame &frame = report.frames.at(i);
        QString line = QStringLiteral("#%1 %2+0x%3").arg(i, 2).arg(frame.module.isEmpty() ? QStringLiteral("?") : frame.module).arg(frame.offset, 0, 16);
        if (!frame.function.isEmpty())
            line += QStringLiteral(" in ") + frame.function;
        if (!frame.source.isEmpty())
            line += QStringLiteral(" at %1:%2").arg(frame.source).arg(frame.line);
        text += line + QLatin1Char('\n');
    }
    return text;
}

namespace {

// The value of the first "key=value" (or "key : value") line of the file with that key.
QString fieldOf(const QString &path, const QByteArray &key, char separator)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int at = line.indexOf(separator);
        // Above 0 rules out both a line without the separator (-1) and one with an empty key (0).
        // Trimming copes with the tab that "/proc/cpuinfo" puts before its colon.
        if (at > 0 && line.left(at).trimmed() == key) {
            QByteArray value = line.mid(at + 1).trimmed();
            // os-release may quote its values: "Debian" in quotes loses both, while a single quote
            // mark is kept.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return QString::fromUtf8(value);
        }
    }
    return QString();
}

} // namespace

MachineDescription describeMachine()
{
    MachineDescription machine;
    machine.systemName = fieldOf(QStringLiteral("/etc/os-release"), "PRETTY_NAME", '=');
    machine.systemVersion = fieldOf(QStringLiteral("/etc/os-release"), "VERSION_ID", '=');
    machine.kernel = QSysInfo::kernelVersion();
    machine.processor = fieldOf(QStringLiteral("/proc/cpuinfo"), "model name", ':');
    const QString architecture = QSysInfo::currentCpuArchitecture();
    machine.bits = architecture == QLatin1String("x86_64") ? 64 : architecture == QLatin1String("i386") ? 32 : 0;
    machine.logicalProcessors = QThread::idealThreadCount();
    return machine;
}

} // namespace dj::platform
