#include "ConverterFixture.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <vector>

#include <unistd.h>

namespace {

// Real LibreOffice on files the test writes itself: flat OpenDocument files are turned into the
// office formats a teacher uploads, and those go through the converter libraries.

const char* kPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation>
  <draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Photosynthesis basics</text:p></draw:text-box></draw:frame></draw:page>
  <draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Light reactions happen second</text:p></draw:text-box></draw:frame></draw:page>
 </office:presentation></office:body></office:document>
)";

const char* kText = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text><text:p>Reading assignment for unit four</text:p></office:text></office:body></office:document>
)";

const char* kSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Marks"><table:table-row>
  <table:table-cell office:value-type="string"><text:p>Quarterly marks</text:p></table:table-cell>
 </table:table-row></table:table></office:spreadsheet></office:body></office:document>
)";

class RealOfficeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            GTEST_SKIP() << "LibreOffice is not installed";
        ASSERT_TRUE(m_dir.isValid());
    }

    std::string Path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Turns a flat file into the office format ext with LibreOffice itself, bounded in time, in a
    // profile folder of its own (so that a run killed before leaves no lock in the way), with the
    // options the converters use. On failure the program's own output goes into the test's log.
    void Make(const std::string& flatName, const char* flat, const std::string& ext, std::string* made)
    {
        WriteFile(Path(flatName), flat);
        const QString profile = m_dir.filePath(QStringLiteral("maker-profile-%1").arg(++m_made));
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("soffice"),
                {QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--nologo"),
                 QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"), QStringLiteral("--nodefault"),
                 QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                 QStringLiteral("--convert-to"), QString::fromStdString(ext), QStringLiteral("--outdir"),
                 m_dir.filePath(QStringLiteral("made")), QString::fromStdString(Path(flatName))});
        const bool finished = p.waitForFinished(120000);
        // The office program proper runs under a launcher: when the launcher is killed, or leaves
        // early, nothing of it may stay on the profile.
        KillProcessesOn(profile);
        if (!finished)
            p.kill();
        p.waitForFinished(5000);
        const std::string said = p.readAll().toStdString();
        ASSERT_TRUE(finished) << "soffice did not finish making " << ext << " of " << flatName << ":\n" << said;
        *made = Path("made/" + flatName.substr(0, flatName.rfind('.')) + "." + ext);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(*made)))
            << "soffice made no " << *made << " (exit status " << p.exitCode() << "):\n"
            << said;
    }

    // The boxes the converters showed, one a line.
    std::string Boxes() const
    {
        std::string text;
        for (const std::string& t : m_boxes.Texts())
            text += t + "\n";
        return text;
    }

    // Every process whose command line names path.
    static std::vector<pid_t> ProcessesOn(const QString& path)
    {
        std::vector<pid_t> pids;
        const QByteArray name = path.toUtf8();
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString dir = it.next();
            bool number = false;
            const pid_t pid = pid_t(QFileInfo(dir).fileName().toInt(&number));
            QFile cmd(dir + QStringLiteral("/cmdline"));
            if (number && pid != getpid() && cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains(name))
                pids.push_back(pid);
        }
        return pids;
    }
    static void KillProcessesOn(const QString& path)
    {
        for (pid_t pid : ProcessesOn(path))
            kill(pid, SIGKILL);
    }

    // No office process runs on a profile of this test's conversions any more (the profiles are
    // made below the test's own folder, so conversions of tests running beside it do not count).
    bool NoConversionProcessLeft() const
    {
        return ProcessesOn(m_dir.path() + QStringLiteral("/orvanta-convert-")).empty();
    }

    QTemporaryDir m_dir;
    CScopedEnv m_tmp{"TMPDIR", m_dir.path().toStdString()};
    CScopedEnv m_timeout{"ORVANTA_CONVERT_TIMEOUT", "150"};
    // A failed conversion tells the user in a modal box, which nothing else closes on a display
    // of no one; its text (what the office program said) goes into the failure.
    CBoxCloser m_boxes;
    int m_made = 0;
};

TEST_F(RealOfficeTest, PresentationBecomesSlidePagesWithTheSlideText)
{
    std::string ppt;
    ASSERT_NO_FATAL_FAILURE(Make("slides.fodp", kPresentation, "ppt", &ppt));
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    const std::string dst = Path("course/lesson.htm");
    ASSERT_EQ(lib.Fn()(ppt.c_str(), dst.c_str(), kOfficeConverterCheck), 1) << Boxes();
    EXPECT_NE(ReadFile(dst).find("PPTSld"), std::string::npos);
    EXPECT_NE(ReadFile(Path("course/lesson_slide1.htm")).find("Photosynthesis basics"), std::string::npos);
    EXPECT_NE(ReadFile(Path("course/lesson_slide2.htm")).find("Light reactions happen second"), std::string::npos);
    EXPECT_NE(ReadFile(Path("course/lesson_outline.htm")).find("Photosynthesis basics"), std::string::npos);
    EXPECT_TRUE(m_boxes.Texts().empty()) << Boxes();
    EXPECT_TRUE(NoConversionProcessLeft());
}

TEST_F(RealOfficeTest, DocumentAndSpreadsheetGiveOnePageWithTheirText)
{
    std::string doc;
    std::string xls;
    ASSERT_NO_FATAL_FAILURE(Make("reading.fodt", kText, "doc", &doc));
    ASSERT_NO_FATAL_FAILURE(Make("marks.fods", kSheet, "xls", &xls));
    CConverterLibrary docs(kDocConvLibrary, kDocConvExport);
    CConverterLibrary sheets(kSheetConvLibrary, kSheetConvExport);
    ASSERT_NE(docs.Fn(), nullptr);
    ASSERT_NE(sheets.Fn(), nullptr);
    ASSERT_EQ(docs.Fn()(doc.c_str(), Path("d/reading.htm").c_str(), kOfficeConverterCheck), 1) << Boxes();
    EXPECT_NE(ReadFile(Path("d/reading.htm")).find("Reading assignment for unit four"), std::string::npos);
    ASSERT_EQ(sheets.Fn()(xls.c_str(), Path("x/marks.htm").c_str(), kOfficeConverterCheck), 1) << Boxes();
    EXPECT_NE(ReadFile(Path("x/marks.htm")).find("Quarterly marks"), std::string::npos);
    EXPECT_TRUE(m_boxes.Texts().empty()) << Boxes();
    EXPECT_TRUE(NoConversionProcessLeft());
}

TEST_F(RealOfficeTest, DamagedPresentationAnswersZeroWithOneMessage)
{
    const std::string bad = Path("broken.ppt");
    std::string junk(4096, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919) & 0xFF);
    WriteFile(bad, junk);
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    EXPECT_EQ(lib.Fn()(bad.c_str(), Path("b/broken.htm").c_str(), kOfficeConverterCheck), 0);
    EXPECT_EQ(m_boxes.Texts().size(), 1u) << Boxes();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("b/broken.htm"))));
    EXPECT_TRUE(NoConversionProcessLeft());
}

} // namespace
