#include "ConverterFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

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

    // Turns a flat file into the office format ext with LibreOffice itself, bounded in time.
    std::string Make(const std::string& flatName, const char* flat, const std::string& ext)
    {
        WriteFile(Path(flatName), flat);
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("soffice"),
                {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                 QStringLiteral("-env:UserInstallation=file://") + m_dir.filePath(QStringLiteral("maker-profile")),
                 QStringLiteral("--convert-to"), QString::fromStdString(ext), QStringLiteral("--outdir"),
                 m_dir.filePath(QStringLiteral("made")), QString::fromStdString(Path(flatName))});
        EXPECT_TRUE(p.waitForFinished(120000));
        const std::string made = Path("made/" + flatName.substr(0, flatName.rfind('.')) + "." + ext);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(made))) << made;
        return made;
    }

    // No office process runs on a profile of this test's conversions any more (the profiles are
    // made below the test's own folder, so conversions of tests running beside it do not count).
    bool NoConversionProcessLeft() const
    {
        const QByteArray profiles = (m_dir.path() + QStringLiteral("/orvanta-convert-")).toUtf8();
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString dir = it.next();
            QFile cmd(dir + QStringLiteral("/cmdline"));
            if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains(profiles))
                return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    CScopedEnv m_tmp{"TMPDIR", m_dir.path().toStdString()};
    CScopedEnv m_timeout{"ORVANTA_CONVERT_TIMEOUT", "150"};
};

TEST_F(RealOfficeTest, PresentationBecomesSlidePagesWithTheSlideText)
{
    const std::string ppt = Make("slides.fodp", kPresentation, "ppt");
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    const std::string dst = Path("course/lesson.htm");
    ASSERT_EQ(lib.Fn()(ppt.c_str(), dst.c_str(), kOfficeConverterCheck), 1);
    EXPECT_NE(ReadFile(dst).find("PPTSld"), std::string::npos);
    EXPECT_NE(ReadFile(Path("course/lesson_slide1.htm")).find("Photosynthesis basics"), std::string::npos);
    EXPECT_NE(ReadFile(Path("course/lesson_slide2.htm")).find("Light reactions happen second"), std::string::npos);
    EXPECT_NE(ReadFile(Path("course/lesson_outline.htm")).find("Photosynthesis basics"), std::string::npos);
    EXPECT_TRUE(NoConversionProcessLeft());
}

TEST_F(RealOfficeTest, DocumentAndSpreadsheetGiveOnePageWithTheirText)
{
    const std::string doc = Make("reading.fodt", kText, "doc");
    const std::string xls = Make("marks.fods", kSheet, "xls");
    CConverterLibrary docs(kDocConvLibrary, kDocConvExport);
    CConverterLibrary sheets(kSheetConvLibrary, kSheetConvExport);
    ASSERT_NE(docs.Fn(), nullptr);
    ASSERT_NE(sheets.Fn(), nullptr);
    ASSERT_EQ(docs.Fn()(doc.c_str(), Path("d/reading.htm").c_str(), kOfficeConverterCheck), 1);
    EXPECT_NE(ReadFile(Path("d/reading.htm")).find("Reading assignment for unit four"), std::string::npos);
    ASSERT_EQ(sheets.Fn()(xls.c_str(), Path("x/marks.htm").c_str(), kOfficeConverterCheck), 1);
    EXPECT_NE(ReadFile(Path("x/marks.htm")).find("Quarterly marks"), std::string::npos);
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
    CBoxCloser boxes;
    EXPECT_EQ(lib.Fn()(bad.c_str(), Path("b/broken.htm").c_str(), kOfficeConverterCheck), 0);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("b/broken.htm"))));
    EXPECT_TRUE(NoConversionProcessLeft());
}

} // namespace
