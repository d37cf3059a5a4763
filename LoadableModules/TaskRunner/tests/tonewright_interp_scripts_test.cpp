// Application scripts read by the archive reader into the real interpreter: plain ones through the
// standard ZIP importer, enciphered ones through _pyrex_util's importer over the attached archive
// (sources with CR LF, packages, bytecode of this Python, bytecode of another Python passed over
// for its source or refused with both versions named).
#include "LoadableModules/TaskRunner/tests/tonewright_interp_support.h"

#include "LoadableModules/TaskRunner/Archive/VadArchiveReader.h"
#include "LoadableModules/TaskRunner/Tonewright/Objects/PythonException.h"
#include "LoadableModules/TaskRunner/tests/archive_test_support.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <gtest/gtest.h>

namespace {

using DidaruzuDovodoro::OSIL::widen;
using Tonewright::PyRex;

// The archives are built once for the suite and only read afterwards, while each test reads them
// into a fresh interpreter.
class ApplicationScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testsupport::TempDir>("interp-vad");
        // The Python text defines helpers that the archive expressions below it use. pyc puts the
        // magic number and four zero bytes before the marshalled code. Old.pyc has junk after its
        // header, so it could not be loaded even if its version were ignored. Main adds 40 from
        // Util and 2 from pkg.inner.
        archivetest::build(
            s_dir->str(),
            "import importlib.util, marshal\n"
            "app = application_xml()\n"
            "def pyc(source, magic=importlib.util.MAGIC_NUMBER):\n"
            "    return magic + b'\\0\\0\\0\\0' + marshal.dumps(compile(source, 'x', 'exec'))\n"
            "old_magic = b'\\x33\\x0d\\x0d\\x0a'\n"
            "scripts = {'Main.py': b'import Util, pkg.inner\\r\\nVALUE = Util.X + pkg.inner.Y\\r\\n',\n"
            "           'Util.py': b'X = 40\\r\\n', 'pkg/__init__.py': b'NAME = \"pkg\"\\n',\n"
            "           'pkg/inner.py': b'from . import NAME\\nY = 2\\n',\n"
            "           'Fresh.pyc': pyc('FRESH = 3\\n'),\n"
            "           'Old.pyc': old_magic + b'\\0\\0\\0\\0junk', 'Old.py': b'SOURCE = True\\n'}\n",
            {
                {"plain.vad", "vad(app, scripts={'Main.py': b'import Util\\nVALUE = Util.X + 2\\n',"
                              " 'Util.py': b'X = 40\\n'})"},
                {"enciphered.vad", "vad(app, scripts=scripts, enciphered=True)"},
                {"old-only.vad",
                 "vad(app, scripts={'Main.py': b'', 'Only.pyc': old_magic + b'\\0\\0\\0\\0junk'},"
                 " enciphered=True)"},
                {"raising.vad",
                 "vad(app, scripts={'Main.py': b'import Util\\n',"
                 " 'Util.py': b'HALF = 1\\nraise ValueError(\"half loaded\")\\n'}, enciphered=True)"},
            });
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        interptest::scriptFolder();
        m_rex = std::make_shared<PyRex>(&m_context);
    }
    void TearDown() override { m_rex.reset(); }

    // The reader is local, so scripts evaluated after this returns run without it. The method
    // returns void because ASSERT_TRUE needs that; a failed open leaves this method but not the
    // calling test.
    void read(const std::string& vad) {
        Tonewright::VadArchiveReader reader;
        ASSERT_TRUE(reader.open(widen(s_dir->str() + "/" + vad)));
        Tonewright::VadApplication application;
        reader.readApplicationDescriptor(application);
        reader.read(m_rex, "Main");
    }
    // The whole text of the reader's failure (the error's traceback included); the error cleared.
    std::string failureOf(const std::string& vad) {
        // This text stays if nothing is thrown, so the searches in the calling tests then fail and
        // print it.
        std::string text = "no exception";
        try {
            read(vad);
        } catch (const std::exception& error) {
            text = error.what();
        }
        interptest::clearPendingError();
        return text;
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    // Declared before m_rex so that it is destroyed after it: the interpreter was given its
    // address.
    interptest::FixedContext m_context;
    std::shared_ptr<PyRex> m_rex;
};

std::unique_ptr<testsupport::TempDir> ApplicationScripts::s_dir;

TEST_F(ApplicationScripts, PlainScriptsImportFromTheArchivesFolder) {
    read("plain.vad");
    EXPECT_EQ("42", m_rex->evaluateAsString("Main.VALUE"));
    std::deque<std::string> names;
    m_rex->getGlobalModuleNames(names);
    // Names are listed newest first, so the last entry is the module bound first.
    EXPECT_EQ("Main", names.back());
    EXPECT_TRUE(m_rex->evaluateAsBool("Main.__loader__.__class__.__name__ == 'zipimporter'"));
}

TEST_F(ApplicationScripts, EncipheredScriptsImportThroughTheAttachedArchiveOnly) {
    read("enciphered.vad");
    EXPECT_EQ("42", m_rex->evaluateAsString("Main.VALUE"));
    // Fresh exists only as bytecode with this interpreter's magic number, so the value proves that
    // bytecode was loaded.
    EXPECT_EQ("3", m_rex->evaluateAsString("Fresh.FRESH"));
    // Old has both forms; the bytecode carries another magic number, and SOURCE can come only from
    // Old.py.
    EXPECT_TRUE(m_rex->evaluateAsBool("Old.SOURCE is True"));
    EXPECT_TRUE(m_rex->evaluateAsBool("Old.__file__.endswith('/python.bin/Old.py')"));
    EXPECT_TRUE(m_rex->evaluateAsBool("Main.__file__.endswith('/python.bin/Main.py')"));
    // The package is looked up in sys.modules because Main imported it; its path must point into
    // the archive for pkg.inner to be found.
    EXPECT_TRUE(
        m_rex->evaluateAsBool("__import__('sys').modules['pkg'].__path__[0].endswith('/python.bin/pkg')"));
    EXPECT_TRUE(m_rex->evaluateAsBool("type(Main.__loader__).__name__ == 'PythonBinLoader'"));
    // Detached after reading: the importer finds nothing more, and the reader's bridge says so.
    EXPECT_TRUE(m_rex->evaluateAsBool("__import__('_voice')._has_encrypted_file('Main.py') is False"));
    EXPECT_TRUE(m_rex->evaluateAsBool("__import__('_voice')._get_encrypted_file('Main.py') is False"));
    // Modules already imported keep working after the detach, so a name not imported before is
    // needed to show that the import fails normally, with ImportError.
    m_rex->execute("try:\n    import Util2\nexcept ImportError as e:\n    missing = True\n");
    EXPECT_TRUE(m_rex->evaluateAsBool("missing"));
}

TEST_F(ApplicationScripts, BytecodeOfAnotherPythonAloneIsRefusedNamingBothVersions) {
    // Unlike Old in the other archive, Only has no source beside its bytecode, so there is nothing
    // to fall back on.
    const std::string text = failureOf("old-only.vad");
    EXPECT_NE(std::string::npos,
              text.find("ImportError: bytecode of module \"Only\" (Only.pyc) was made by Python "
                        "3.6, this interpreter is Python 3.11"))
        << text;
}

TEST_F(ApplicationScripts, AModuleRaisingWhileItLoadsFailsTheImportWithItsError) {
    // Main imports Util, which sets HALF and then raises on its second line; the error passes
    // through Main's import and out of the reader.
    const std::string text = failureOf("raising.vad");
    EXPECT_NE(std::string::npos, text.find("ValueError: half loaded")) << text;
    // The traceback gives the path inside the archive and the right line, so the source was
    // compiled under that file name.
    EXPECT_NE(std::string::npos, text.find("/python.bin/Util.py\", line 2")) << text;
}

} // namespace
