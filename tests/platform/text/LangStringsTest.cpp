// ctest-label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/text/LangStrings.h"

namespace {

using namespace kd::platform;
using Strings = std::map<unsigned, std::string>;

// Every non-empty text LoadLangString gives under `lang`.
Strings TableOf(uint16_t lang) {
    // SetCurrentLangId changes state that every later LoadLangString call sees, so each helper
    // leaves the current language set to its argument and nothing restores it.
    SetCurrentLangId(lang);
    Strings table;
    // The whole 16-bit range is scanned from 1. Ids that IsLangStringId rejects are skipped and
    // empty texts are left out, so a language without a table yields an empty map.
    for (unsigned id = 1; id <= 0xFFFF; ++id) {
        if (!IsLangStringId(id)) continue;
        std::string s = LoadLangString(id);
        if (!s.empty()) table[id] = s;
    }
    return table;
}

std::string TextIn(uint16_t lang, unsigned id) {
    SetCurrentLangId(lang);
    return LoadLangString(id);
}

// The table files of the source tree, by the language id their name begins with.
std::map<uint16_t, std::filesystem::path> TableFiles() {
    std::map<uint16_t, std::filesystem::path> files;
    // Only .txt files count, and std::stoul reads the leading digits of the file name, so a file
    // named 1033.txt is keyed as 1033.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KD_SOURCE_DIR) / "res/strings"))
        if (e.path().extension() == ".txt")
            files[static_cast<uint16_t>(std::stoul(e.path().filename().string()))] = e.path();
    return files;
}

std::string ReadFile(const std::filesystem::path& p) {
    // Binary mode hands the parser the bytes as stored, including any carriage returns.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets (or, for nullopt, removes) an environment variable for the life of the object.
class EnvVar {
public:
    // The previous value is saved before the change, so the destructor can restore it. A variable
    // that was unset stays unset afterwards.
    EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals used
    // here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// Walks g_LangTable in order against the expected ids. Each row must be enabled, and id 108 must
// have text under the row's language, which shows that the row reaches a loaded table.
TEST(LangStrings, LanguageTableRowsInOrderEachReachingATable) {
    const std::vector<uint16_t> ids = {14337, 2052, 1028, 1029, 1033, 1036, 1031, 1041, 1042, 1046, 1049, 1034, 1055};
    // The sizes must match before the loop indexes ids with the table's count.
    ASSERT_EQ(kLangTableSize, ids.size());
    for (size_t i = 0; i < kLangTableSize; ++i) {
        SCOPED_TRACE(g_LangTable[i].name);
        EXPECT_EQ(g_LangTable[i].langId, ids[i]);
        EXPECT_EQ(g_LangTable[i].enabled, 1);
        EXPECT_FALSE(TextIn(g_LangTable[i].langId, 108).empty());
    }
    // The names are compared as UTF-8 bytes; rows 0 and 11 spot-check that the order holds.
    EXPECT_STREQ(g_LangTable[0].name, "العربية");
    EXPECT_STREQ(g_LangTable[11].name, "español");
}

TEST(LangStrings, ExactLanguageThenNeutralSublanguage) {
    // Tables 1 and 10 are bare primary ids, and the cases below require regional ids to land on
    // them. Comparing them with English catches a lookup that quietly returns English instead.
    const Strings arabic = TableOf(1), spanish = TableOf(10), english = TableOf(1033);
    ASSERT_FALSE(arabic.empty());
    ASSERT_FALSE(spanish.empty());
    EXPECT_NE(arabic, english);
    EXPECT_NE(spanish, english);
    struct Case {
        uint16_t lang;
        const Strings* expected;  // null: no table, every text empty
    };
    const Case cases[] = {
        {14337, &arabic},  // Arabic (United Arab Emirates)
        {1025, &arabic},   // Arabic (Saudi Arabia)
        {1034, &spanish},  // Spanish, traditional sort
        {3082, &spanish},  // Spanish, modern sort
        {2058, &spanish},  // Spanish (Mexico)
        {2057, nullptr},   // English (United Kingdom): no English fallback
        {9, nullptr},      // English, neutral
        {3076, nullptr},   // Chinese (Hong Kong): neither Chinese table is neutral
        {4, nullptr},      // Chinese, neutral
        {1043, nullptr},   // Dutch
        {0xFFFF, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        if (c.expected) EXPECT_EQ(TableOf(c.lang), *c.expected);
        else EXPECT_TRUE(TableOf(c.lang).empty());
    }
}

// The table's escapes must decode exactly: in 314 the C++ "\\" is one backslash in the text, 333
// carries two real line breaks, and blanks at either end, as in 339 and 174, are kept.
TEST(LangStrings, EnglishTextsKeepTheirBlanksBreaksAndBackslashes) {
    const std::pair<unsigned, const char*> cases[] = {
        {102, "ID"},
        {171, "Resolution"},
        {103, "StartTime"},
        {170, "Length"},
        {169, "Estimate Size"},
        {314, "Please make sure your disk is %c:\\ ."},
        {333, "Initialization failed.\n\nPossibly display resolution too low."},
        {339, "Speed : "},
        {174, " -Locked"},
        {321, "Wrong password !!\""},
        {411, "&About VLGPlayer"},
    };
    for (const auto& [id, text] : cases) EXPECT_EQ(TextIn(1033, id), text) << id;
}

TEST(LangStrings, MissingIdIsEmptyInEveryLanguage) {
    // 0 and 70000 lie outside the id range; the other ids are in range but, as checked here, have
    // no text in any of these languages.
    for (uint16_t lang : {1033, 1049, 14337})
        for (unsigned id : {0u, 100u, 105u, 454u, 32790u, 32795u, 32800u, 70000u})
            EXPECT_EQ(TextIn(lang, id), "") << lang << " " << id;
}

// UserDefaultLangId takes the first non-empty of LC_ALL, LC_MESSAGES and LANG, and it ignores the
// encoding and any @ modifier. With LC_ALL empty and LC_MESSAGES set to ja_JP it gives 1041.
// Territory splits Chinese: zh_HK joins zh_TW at 1028, and zh_SG joins zh_CN at 2052. A language
// without a table, or no locale at all, gives 1033.
TEST(LangStrings, UserDefaultLanguageFromTheLocale) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", 1049},   {"de_DE.UTF-8", "ja_JP.UTF-8", "fr_FR", 1031},  // LC_ALL first
        {"", "ja_JP.UTF-8", "fr_FR", 1041},                                                        // then LC_MESSAGES
        {nullptr, nullptr, "zh_TW.UTF-8", 1028},   {nullptr, nullptr, "zh_HK", 1028},
        {nullptr, nullptr, "zh_CN.GB18030", 2052}, {nullptr, nullptr, "zh_SG", 2052},
        {nullptr, nullptr, "ar_EG.UTF-8", 14337},  {nullptr, nullptr, "es_ES@euro", 1034},
        {nullptr, nullptr, "pt_PT.UTF-8", 1046},   {nullptr, nullptr, "tr_TR.UTF-8", 1055},
        {nullptr, nullptr, "it_IT.UTF-8", 1033},  // a language without a table
        {nullptr, nullptr, "C.UTF-8", 1033},       {nullptr, nullptr, nullptr, 1033},
    };
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    for (const Case& c : cases) {
        // The three guards restore their variables at the end of each iteration, in reverse order,
        // so one case's settings do not reach the next.
        EnvVar a("LC_ALL", opt(c.lcAll)), m("LC_MESSAGES", opt(c.lcMessages)), l("LANG", opt(c.lang));
        EXPECT_EQ(UserDefaultLangId(), c.expected) << (c.lang ? c.lang : "(none)");
    }
}

TEST(LangStrings, LanguageZeroIsTheUsersLanguage) {
    // Language 0 resolves through the locale, so with LANG set to de_DE it must load the same
    // texts as 1031.
    EnvVar a("LC_ALL", std::nullopt), m("LC_MESSAGES", std::nullopt), l("LANG", "de_DE.UTF-8");
    EXPECT_EQ(TableOf(0), TableOf(1031));
}

// A format directive of printf, as the callers format these texts.
std::vector<std::string> Directives(const std::string& s) {
    // Matches flags, width, precision, length modifiers and the conversion letter, including a
    // literal %%. Comparing the lists in order also catches directives that a translation
    // reorders.
    static const std::regex re(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?[hlLqjzt]*[diouxXeEfgGcsSp%])");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// A string of only blanks counts all its characters as leading, and TrailingBlanks does the same,
// so the two helpers agree on it.
size_t LeadingBlanks(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' ');
}
size_t TrailingBlanks(const std::string& s) {
    size_t last = s.find_last_not_of(' ');
    // For example, "ab  " has last = 1, so 4 - 1 - 1 = 2 trailing blanks.
    return last == std::string::npos ? s.size() : s.size() - 1 - last;
}

// Each of the 13 files must parse without errors, match what the program serves for that language,
// and hold every English id with the same directives, '%' count, edge blanks and line breaks,
// because callers format and lay out every language the same way.
TEST(LangStrings, EveryTableCarriesEveryEnglishStringInTheSameShape) {
    const auto files = TableFiles();
    ASSERT_EQ(files.size(), 13u);
    const Strings english = TableOf(1033);
    ASSERT_FALSE(english.empty());
    for (const auto& [lang, path] : files) {
        SCOPED_TRACE(path.filename().string());
        // The file parses cleanly and is what the program carries.
        std::map<uint16_t, std::string> parsed;
        std::vector<std::string> errors;
        EXPECT_TRUE(ParseLangStrings(ReadFile(path), &parsed, &errors));
        EXPECT_EQ(errors, std::vector<std::string>());
        const Strings table = TableOf(lang);
        // parsed is keyed by uint16_t, so it is converted to Strings before the comparison.
        EXPECT_EQ(Strings(parsed.begin(), parsed.end()), table);

        // Equal sizes, together with every English id being found below, make the two id sets
        // identical.
        ASSERT_EQ(table.size(), english.size());
        for (const auto& [id, en] : english) {
            SCOPED_TRACE(id);
            auto it = table.find(id);
            ASSERT_NE(it, table.end());
            const std::string& s = it->second;
            EXPECT_EQ(Directives(s), Directives(en)) << s;
            // The raw '%' count catches a stray percent sign that the directive pattern would not
            // match.
            EXPECT_EQ(std::count(s.begin(), s.end(), '%'), std::count(en.begin(), en.end(), '%')) << s;
            EXPECT_EQ(LeadingBlanks(s), LeadingBlanks(en)) << s;
            EXPECT_EQ(TrailingBlanks(s), TrailingBlanks(en)) << s;
            EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), std::count(en.begin(), en.end(), '\n')) << s;
        }
        // The About item: "VLG" is replaced at run time and '&' marks the menu key.
        const std::string& about = table.at(411);
        EXPECT_NE(about.find("VLG"), std::string::npos) << about;
        EXPECT_EQ(std::count(about.begin(), about.end(), '&'), 1) << about;
    }
}

TEST(LangStrings, ParserKeepsGoodLinesAndNamesBadOnes) {
    const std::string text = "# comment\n"
                             "\n"
                             "101\tTab\\there\\nand\\\\ \\s\n"  // line 3: good
                             "102 no tab\n"                     // 4
                             "1x3\tbad id\n"                    // 5
                             "0\tzero\n"                        // 6
                             "65536\ttoo big\n"                 // 7
                             "101\tagain\n"                     // 8: repeated
                             "104\tbad \\q escape\n"            // 9
                             "105\tends in \\\n"                // 10
                             "106\t\r\n"                        // 11: good, empty text
                             "107\tlast line without a break";  // 12: good
    std::map<uint16_t, std::string> table;
    std::vector<std::string> errors;
    EXPECT_FALSE(ParseLangStrings(text, &table, &errors));
    const std::map<uint16_t, std::string> expected = {
        {101, "Tab\there\nand\\  "}, {106, ""}, {107, "last line without a break"}};
    EXPECT_EQ(table, expected);
    ASSERT_EQ(errors.size(), 7u);
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].rfind("line " + std::to_string(i + 4) + ": ", 0), 0u) << errors[i];
}

// The save job loads its message on its own thread while the interface may switch the language;
// the first loads also race to build the tables.
TEST(LangStrings, LoadsFromManyThreadsWhileTheLanguageChanges) {
    // The language is set before the threads start, so the readers' first loads can also race to
    // build the tables.
    SetCurrentLangId(1049);
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        // The switcher alternates between 1049 and 1033 on every pass until the readers have
        // finished.
        for (int i = 0; !stop; ++i) SetCurrentLangId(i % 2 ? 1033 : 1049);
    });
    std::vector<std::set<std::string>> seen(4);
    std::vector<std::thread> readers;
    for (auto& texts : seen)
        readers.emplace_back([&texts] {
            // Each reader inserts only into its own set, so seen needs no lock.
            for (int i = 0; i < 2000; ++i) texts.insert(LoadLangString(353));
        });
    for (auto& r : readers) r.join();
    stop = true;
    switcher.join();
    const std::set<std::string> allowed = {TextIn(1033, 353), TextIn(1049, 353)};
    // The two texts must differ, or a reader that received a mixed or wrong text could still match
    // one of them.
    ASSERT_EQ(allowed.size(), 2u);
    for (const auto& texts : seen)
        for (const std::string& s : texts) EXPECT_TRUE(allowed.count(s)) << s;
}

}  // namespace
