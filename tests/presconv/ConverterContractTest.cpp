#include "ConverterFixture.h"

#include <csignal>
#include <thread>

namespace {

// A stand-in for the office program: it logs its runs to $STANDIN_DIR/runs.log, marks overlapping
// runs, and by $STANDIN_MODE writes a two-slide page ("ok"), says why it failed ("fail") or hangs
// with a helper of its own ("hang").
const char* kStandIn = R"(#!/bin/sh
log="$STANDIN_DIR/runs.log"
echo "start $$" >> "$log"
mkdir "$STANDIN_DIR/busy" 2>/dev/null || echo overlap >> "$log"
outdir=""; conv=""; input=""; profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --outdir) outdir="$2"; shift;;
    --convert-to) conv="$2"; shift;;
    -env:*) profile="$1";;
    -*) ;;
    *) input="$1";;
  esac
  shift
done
ext="${conv%%:*}"
base=$(basename "$input"); title="${base%.*}"
echo "filter ${conv#*:}" >> "$log"
echo "profile $profile" >> "$log"
case "$STANDIN_MODE" in
  ok) sleep "${STANDIN_SLEEP:-0}"
      printf '<html><body><h1>First of %s</h1><p>one</p><h1 style="page-break-before:always; ">Second</h1></body></html>' "$title" > "$outdir/$title.$ext"
      echo picture > "$outdir/${title}_img0.png";;
  fail) echo "Error: source file could not be loaded";;
  hang) sleep 600 & echo "helper $!" >> "$log"; wait;;
esac
rmdir "$STANDIN_DIR/busy"
echo "end $$" >> "$log"
)";

class ConverterContractTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = Path("soffice");
        WriteFile(m_program, kStandIn);
        QFile::setPermissions(QString::fromStdString(m_program),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_source = Path("lesson.ppt");
        WriteFile(m_source, "not really a presentation");
        m_env.push_back(std::make_unique<CScopedEnv>("ORVANTA_SOFFICE", m_program));
        m_env.push_back(std::make_unique<CScopedEnv>("STANDIN_DIR", m_dir.path().toStdString()));
        m_env.push_back(std::make_unique<CScopedEnv>("STANDIN_MODE", "ok"));
        m_env.push_back(std::make_unique<CScopedEnv>("ORVANTA_CONVERT_TIMEOUT", "60"));
        m_boxes = std::make_unique<CBoxCloser>();
    }

    std::string Path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string Log() const { return ReadFile(Path("runs.log")); }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    QTemporaryDir m_dir;
    std::string m_program;
    std::string m_source;
    std::vector<std::unique_ptr<CScopedEnv>> m_env;
    std::unique_ptr<CBoxCloser> m_boxes;
};

TEST_F(ConverterContractTest, WrongCheckNumberStartsNothing)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    const std::string dst = Path("out/lesson.htm");
    EXPECT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), kOfficeConverterCheck + 1), 0);
    EXPECT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), 0), 0);
    EXPECT_EQ(lib.Fn()(nullptr, dst.c_str(), kOfficeConverterCheck), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("runs.log"))));
}

TEST_F(ConverterContractTest, PathOf259CharactersIsTakenAndOf260Refused)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    // Folders that bring the source path to exactly 259 characters.
    std::string folder = m_dir.path().toStdString();
    const std::string name = "/x.ppt";
    while (folder.size() + name.size() < 259) {
        const size_t room = 259 - name.size() - folder.size() - 1;
        folder += "/" + std::string(std::min<size_t>(room, 100), 'd');
        QDir().mkpath(QString::fromStdString(folder));
    }
    const std::string source259 = folder + name;
    ASSERT_EQ(source259.size(), 259u);
    WriteFile(source259, "x");
    const std::string dst = Path("out/x.htm");
    EXPECT_EQ(lib.Fn()(source259.c_str(), dst.c_str(), kOfficeConverterCheck), 1);
    EXPECT_TRUE(m_boxes->Texts().empty()) << m_boxes->Texts()[0];
    EXPECT_EQ(Count(Log(), "start"), 1u);

    const std::string source260 = folder + "/xy.ppt";
    WriteFile(source260, "x");
    EXPECT_EQ(lib.Fn()(source260.c_str(), dst.c_str(), kOfficeConverterCheck), 0);
    EXPECT_EQ(Count(Log(), "start"), 1u);
}

TEST_F(ConverterContractTest, PageAndCompanionFilesLandBesideTheDestination)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    const std::string dst = Path("work/123/unit1.htm");
    ASSERT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), kOfficeConverterCheck), 1);
    // The export was made under the page's name, laid out slide by slide, and moved with its picture.
    EXPECT_NE(ReadFile(dst).find("<frameset"), std::string::npos);
    EXPECT_NE(ReadFile(Path("work/123/unit1_slide1.htm")).find("First of unit1"), std::string::npos);
    EXPECT_NE(ReadFile(Path("work/123/unit1_slide2.htm")).find("Second"), std::string::npos);
    EXPECT_NE(ReadFile(Path("work/123/unit1_outline.htm")).find("unit1_slide2.htm"), std::string::npos);
    EXPECT_EQ(ReadFile(Path("work/123/unit1_img0.png")), "picture\n");
    // The presentation filter, and a profile of the conversion's own, never the user's.
    const std::string log = Log();
    EXPECT_NE(log.find("filter impress_html_Export"), std::string::npos);
    EXPECT_NE(log.find("profile -env:UserInstallation=file:///"), std::string::npos);
    EXPECT_EQ(log.find(QDir::homePath().toStdString() + "/.config/libreoffice"), std::string::npos);
    // The source stays as it was.
    EXPECT_EQ(ReadFile(m_source), "not really a presentation");
}

TEST_F(ConverterContractTest, FailureAfterSuccessAnswersZeroAndSaysWhy)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    CBoxCloser& boxes = *m_boxes;
    const std::string dst = Path("a/lesson.htm");
    EXPECT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), kOfficeConverterCheck), 1);
    EXPECT_TRUE(boxes.Texts().empty());

    CScopedEnv fail("STANDIN_MODE", "fail");
    const std::string dst2 = Path("b/lesson.htm");
    EXPECT_EQ(lib.Fn()(m_source.c_str(), dst2.c_str(), kOfficeConverterCheck), 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("source file could not be loaded"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dst2)));
}

TEST_F(ConverterContractTest, HungProgramIsEndedAfterTheTimeOut)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    CBoxCloser& boxes = *m_boxes;
    CScopedEnv hang("STANDIN_MODE", "hang");
    CScopedEnv timeout("ORVANTA_CONVERT_TIMEOUT", "2");
    const std::string dst = Path("h/lesson.htm");
    EXPECT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), kOfficeConverterCheck), 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("within 2 seconds"), std::string::npos);

    // Neither the program nor the helper it started is left running.
    const std::string log = Log();
    const size_t at = log.find("helper ");
    ASSERT_NE(at, std::string::npos);
    const pid_t helper = std::atoi(log.c_str() + at + 7);
    ASSERT_GT(helper, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        const std::string stat = ReadFile("/proc/" + std::to_string(helper) + "/stat");
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(ConverterContractTest, MissingProgramFailsWithoutAWord)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    CBoxCloser& boxes = *m_boxes;
    CScopedEnv missing("ORVANTA_SOFFICE", Path("no-such-office"));
    EXPECT_EQ(lib.Fn()(m_source.c_str(), Path("m/lesson.htm").c_str(), kOfficeConverterCheck), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ConverterContractTest, TwoCallsAtOnceAreServedOneAfterTheOther)
{
    CConverterLibrary lib(kPresConvLibrary, kPresConvExport);
    ASSERT_NE(lib.Fn(), nullptr);
    CScopedEnv slow("STANDIN_SLEEP", "1");
    char results[2] = {};
    std::thread a([&] { results[0] = lib.Fn()(m_source.c_str(), Path("t1/a.htm").c_str(), kOfficeConverterCheck); });
    std::thread b([&] { results[1] = lib.Fn()(m_source.c_str(), Path("t2/b.htm").c_str(), kOfficeConverterCheck); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "start"), 2u);
    EXPECT_EQ(log.find("overlap"), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("t1/a.htm"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("t2/b.htm"))));
}

// The document and spreadsheet converters: the same call, their own filter, one page.
struct SiblingCase
{
    const char* library;
    const char* exportName;
    const char* filter;
};

class SiblingConverterTest : public ConverterContractTest, public ::testing::WithParamInterface<SiblingCase>
{
};

TEST_P(SiblingConverterTest, SameContractOwnFilter)
{
    CConverterLibrary lib(GetParam().library, GetParam().exportName);
    ASSERT_NE(lib.Fn(), nullptr);
    const std::string dst = Path("s/page.htm");
    EXPECT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), kOfficeConverterCheck - 1), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("runs.log"))));
    ASSERT_EQ(lib.Fn()(m_source.c_str(), dst.c_str(), kOfficeConverterCheck), 1);
    EXPECT_NE(Log().find(std::string("filter ") + GetParam().filter), std::string::npos);
    // Only presentations are laid out slide by slide.
    EXPECT_NE(ReadFile(dst).find("First of page"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("s/page_slide1.htm"))));

    CBoxCloser& boxes = *m_boxes;
    CScopedEnv fail("STANDIN_MODE", "fail");
    EXPECT_EQ(lib.Fn()(m_source.c_str(), Path("f/page.htm").c_str(), kOfficeConverterCheck), 0);
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Siblings, SiblingConverterTest,
                         ::testing::Values(SiblingCase{kDocConvLibrary, kDocConvExport, "HTML (StarWriter)"},
                                           SiblingCase{kSheetConvLibrary, kSheetConvExport, "HTML (StarCalc)"}));

TEST(ConverterExportsTest, EachLibraryShowsOnlyItsOneExport)
{
    const struct
    {
        const char* library;
        const char* exportName;
    } libs[] = {
        {kPresConvLibrary, kPresConvExport}, {kDocConvLibrary, kDocConvExport}, {kSheetConvLibrary, kSheetConvExport}};
    for (const auto& l : libs) {
        void* h = dlopen((std::string(ORVANTA_PROGRAM_FOLDER) + "/" + l.library).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << l.library;
        EXPECT_NE(dlsym(h, l.exportName), nullptr);
        EXPECT_EQ(dlsym(h, "ExportOfficeHtml"), nullptr);
        EXPECT_EQ(dlsym(h, "_Z16ExportOfficeHtmlRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_"
                           "18OfficeDocumentKindRK19OfficeExportOptions"),
                  nullptr);
        dlclose(h);
    }
}

} // namespace
