// Keyword sets and the syntax highlighter.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "book/highlight.h"
#include "book/keywords.h"
#include "markup/textutil.h"

namespace {

// "text:class" for every span, joined by spaces.
std::string Tokens(const std::wstring& code, const std::wstring& language) {
    // Builds the string as "text:class" for each span, separated by spaces. The span's text is cut
    // out of the code by its start and length and written as UTF-8, so a failing case prints
    // readable tokens.
    std::string out;
    for (const HighlightSpan& s : HighlightCode(code, language)) {
        if (!out.empty()) out += ' ';
        out += ToUtf8(code.substr(static_cast<size_t>(s.start), static_cast<size_t>(s.length)));
        out += ':' + std::to_string(s.tokenClass);
    }
    return out;
}

} // namespace

TEST(MarkupKeywordSets, SizesAndMembers) {
    struct Case {
        const KeywordSet* set;
        size_t size;
        std::vector<const wchar_t*> in, out;
    } cases[] = {
        {&CodeKeywords, 126, {L"if", L"#include", L"#endregion", L"reinterpret_cast", L"var", L"elif"}, {L"If", L"#import", L"int"}},
        {&CodeTypeNames, 49, {L"void", L"String", L"string", L"wchar_t", L"var", L"Map"}, {L"map", L"if"}},
        {&ScriptKeywords, 60, {L"def", L"True", L"TRUE", L"true", L"None", L"next"}, {L"tRUE", L"none"}},
        {&ShellKeywords, 41, {L"fi", L"esac", L"Write-Host", L"Get-ChildItem", L"Set-Location"}, {L"write-host", L"Fi"}},
        {&SqlKeywords, 70, {L"select", L"returning", L"transaction", L"top"}, {L"SELECT", L"varchar"}},
        {&SqlTypeNames, 21, {L"varchar", L"uuid", L"json", L"int"}, {L"VARCHAR", L"select"}},
        {&LuaKeywords, 24, {L"elseif", L"require", L"self", L"goto"}, {L"elif", L"End"}},
    };
    // Each set must have an exact size and must hold exactly the listed words. Matching is
    // case-sensitive: "If" misses while "if" hits, and "SELECT" misses SqlKeywords. ScriptKeywords
    // lists "True" and "TRUE" as separate entries. A word may belong to two sets, as "var" does.
    for (const Case& c : cases) {
        // The sizes are fixed numbers, so adding or removing a word means updating the count here.
        EXPECT_EQ(c.set->Size(), c.size);
        for (const wchar_t* w : c.in) EXPECT_TRUE(c.set->Contains(w)) << ToUtf8(w);
        for (const wchar_t* w : c.out) EXPECT_FALSE(c.set->Contains(w)) << ToUtf8(w);
    }
}

// Language names are matched without regard to case. A braced header such as "{python,
// echo=FALSE}", even with no closing brace, is read by its first word. "{.python}" and "python3"
// match no profile. "json5" takes the code mode, not the JSON mode.
TEST(MarkupHighlighter, LanguageProfiles) {
    EXPECT_EQ(GetLanguageProfile(L"Python").mode, HighlightCodeMode);
    EXPECT_TRUE(GetLanguageProfile(L"PY").tripleQuotedStrings);
    EXPECT_TRUE(GetLanguageProfile(L"{python}").tripleQuotedStrings);
    EXPECT_TRUE(GetLanguageProfile(L"{python, echo=FALSE}").hashComments);
    EXPECT_EQ(GetLanguageProfile(L"{r, echo=FALSE}").keywords, &ScriptKeywords);
    EXPECT_EQ(GetLanguageProfile(L"{python").keywords, &ScriptKeywords);
    EXPECT_EQ(GetLanguageProfile(L"{.python}").mode, HighlightNone);
    EXPECT_EQ(GetLanguageProfile(L"python3").mode, HighlightNone);
    EXPECT_EQ(GetLanguageProfile(L"ruby").tripleQuotedStrings, false);
    EXPECT_EQ(GetLanguageProfile(L"json5").mode, HighlightCodeMode);
    EXPECT_EQ(GetLanguageProfile(L"JSON").mode, HighlightJsonMode);
    EXPECT_EQ(GetLanguageProfile(L"yml").mode, HighlightYamlMode);
    EXPECT_EQ(GetLanguageProfile(L"svg").mode, HighlightMarkupMode);
    EXPECT_EQ(GetLanguageProfile(L"patch").mode, HighlightDiffMode);
    EXPECT_EQ(GetLanguageProfile(L"gmi").mode, HighlightMarkdownMode);
    EXPECT_TRUE(GetLanguageProfile(L"php").hashComments);
    EXPECT_FALSE(GetLanguageProfile(L"js").hashComments);
    EXPECT_TRUE(GetLanguageProfile(L"PowerShell").caseInsensitiveKeywords);
    EXPECT_FALSE(GetLanguageProfile(L"bash").caseInsensitiveKeywords);
    EXPECT_EQ(GetLanguageProfile(L"sqlite").types, &SqlTypeNames);
    EXPECT_EQ(GetLanguageProfile(L"lua").keywords, &LuaKeywords);
    // Empty and unknown names select no mode, and then text that other modes would colour gets no
    // spans at all.
    for (const wchar_t* none : {L"", L"text", L"plain", L"brainfuck"}) {
        EXPECT_EQ(GetLanguageProfile(none).mode, HighlightNone);
        EXPECT_TRUE(HighlightCode(L"if x then 'y' # z", none).empty());
    }
    // Every listed name selects its mode.
    struct Group {
        int mode;
        std::vector<const wchar_t*> names;
    } groups[] = {
        {1, {L"c", L"h", L"cpp", L"c++", L"cc", L"cxx", L"hpp", L"cs", L"csharp", L"c#", L"java", L"js",
             L"javascript", L"jsx", L"mjs", L"ts", L"typescript", L"tsx", L"go", L"golang", L"rust", L"rs",
             L"swift", L"kotlin", L"kt", L"php", L"scala", L"dart", L"groovy", L"objc", L"objective-c", L"css",
             L"scss", L"less", L"json5", L"jsonc", L"glsl", L"hlsl", L"zig", L"v", L"d", L"fsharp", L"f#", L"vb",
             L"solidity", L"proto", L"protobuf", L"python", L"py", L"ruby", L"rb", L"r", L"perl", L"pl", L"toml",
             L"ini", L"cfg", L"conf", L"makefile", L"make", L"dockerfile", L"docker", L"cmake", L"nim", L"elixir",
             L"ex", L"julia", L"jl", L"coffee", L"properties", L"gitignore", L"editorconfig", L"nginx", L"tcl",
             L"sh", L"bash", L"shell", L"zsh", L"fish", L"console", L"shellsession", L"powershell", L"ps1", L"pwsh",
             L"ps", L"bat", L"cmd", L"batch", L"sql", L"mysql", L"postgresql", L"psql", L"tsql", L"sqlite", L"lua"}},
        {2, {L"xml", L"html", L"htm", L"xhtml", L"svg", L"xaml", L"vue", L"svelte", L"xsl", L"xslt", L"plist",
             L"csproj", L"msbuild"}},
        {3, {L"json", L"geojson", L"ipynb"}},
        {4, {L"diff", L"patch"}},
        {5, {L"markdown", L"md", L"rmd", L"qmd", L"mdx", L"gemtext", L"gmi"}},
        {6, {L"yaml", L"yml"}},
    };
    // Each name is checked on its own, and the name is printed on failure.
    for (const Group& g : groups)
        for (const wchar_t* name : g.names) EXPECT_EQ(GetLanguageProfile(name).mode, g.mode) << ToUtf8(name);
}

// These cases expect the following. A keyword after '-' still counts ("foo-if"), but words with
// digits inside are not numbers. An unclosed block comment runs to the end of the text. A
// JavaScript backtick string crosses lines, while a double-quoted string stops at the line end.
// Ruby has no triple quotes, so "'''doc'''" splits into three strings. A PHP '#' inside a word
// opens no comment. Lowercase "rem" is not a batch comment. Text of non-ASCII letters gives no
// spans.
TEST(MarkupHighlighter, CodeTokens) {
    struct Case {
        const wchar_t* language;
        const wchar_t* code;
        const char* tokens;
    } cases[] = {
        {L"c", L"#include <stdio.h>", "#include:1"},
        {L"c", L"/* a */ b", "/* a */:3"},
        {L"c", L"/*/ x", "/*/ x:3"},
        {L"c", L"int x = 0x1F + 3.14; // done", "int:5 0x1F:4 3.14:4 // done:3"},
        {L"c", L"foo-bar", ""},
        {L"c", L"return foo-if", "return:1 if:1"},
        {L"c", L"a1 x2y 1_000 1e10", "1_000:4 1e10:4"},
        {L"c", L"var v", "var:1"},
        {L"c", L"\"a\\\"b\" 'c'", "\"a\\\"b\":2 'c':2"},
        {L"java", L"@Override void f()", "@Override:7 void:5"},
        {L"php", L"$x = a#b", "$x:7"},
        {L"php", L"# note", "# note:3"},
        {L"php", L"x #{y}", ""},
        {L"js", L"`a\nb` \"c\nd\"", "`a\nb`:2 \"c:2 \":2"},
        {L"python", L"'''doc''' x", "'''doc''':2"},
        {L"python", L"def f(): return True # c", "def:1 return:1 True:1 # c:3"},
        {L"ruby", L"'''doc'''", "'':2 'doc':2 '':2"},
        {L"ruby", L"TRUE tRUE true", "TRUE:1 true:1"},
        {L"python", L"\"\"\"unterminated\nx", "\"\"\"unterminated\nx:2"},
        {L"bash", L"Get-ChildItem x; echo $HOME # c", "Get-ChildItem:1 echo:1 $HOME:7 # c:3"},
        {L"bash", L"a#b ${x}", "$:7"},
        {L"powershell", L"Write-Host FOREACH Param <# block #> x", "FOREACH:1 Param:1 <# block #>:3"},
        {L"sql", L"SELECT id FROM t WHERE n = 'x' -- c", "SELECT:1 FROM:1 WHERE:1 'x':2 -- c:3"},
        {L"sql", L"Select VARCHAR /* c */", "Select:1 VARCHAR:5 /* c */:3"},
        {L"bat", L"REM note\nrem note\n:: x", "REM note:3 :: x:3"},
        {L"lua", L"--[[ a ]] -- b\nlocal x", "--[[ a ]]:3 -- b:3 local:1"},
        {L"c", L"caf\u00e9 \u00e9t\u00e9", ""},
    };
    // The failure message shows the code as UTF-8.
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.code, c.language), c.tokens) << ToUtf8(c.code);
}

// A character reference needs its ';' and a short name, so "&toolongentity;" gets no span, while
// "&;" still forms one. An unclosed quoted attribute value runs past '>' to the end of the text. A
// JSON string stops at a newline, and in diff output a trailing '\r' stays inside the line's span
// while context lines get none.
TEST(MarkupHighlighter, MarkupJsonDiff) {
    struct Case {
        const wchar_t* language;
        const wchar_t* code;
        const char* tokens;
    } cases[] = {
        {L"html", L"<a href='x'>t</a>", "<a:6 href:7 'x':2 >:6 </a:6 >:6"},
        {L"html", L"a &amp; &#x41; &toolongentity; &;", "&amp;:4 &#x41;:4 &;:4"},
        {L"html", L"<br/>", "<br:6 />:6"},
        {L"html", L"</>", "</:6 >:6"},
        {L"html", L"<a title='x>y</a>", "<a:6 title:7 'x>y</a>:2"},
        {L"html", L"<!-- c --><?xml v=\"1\"?>", "<!-- c -->:3 <?xml:6 v:7 \"1\":2 >:6"},
        {L"html", L"<p a=1", "<p:6 a:7"},
        {L"html", L"x < y", ""},
        {L"json", L"{\"k\" : \"v\", \"n\": -1.5e3, \"b\": true, \"z\": null} // x",
         "\"k\":7 \"v\":2 \"n\":7 -1.5e3:4 \"b\":7 true:1 \"z\":7 null:1 // x:3"},
        {L"json", L"\"a\nb\"", "\"a:2 b:1 \":2"},
        {L"diff", L"--- a/x\n+++ b/x\n@@ -1 +1 @@\n-x\n+y\n context\r\n",
         "--- a/x:3 +++ b/x:3 @@ -1 +1 @@:5 -x:14 +y:13"},
        {L"diff", L"diff --git a b\nindex 1..2\n-\r\n", "diff --git a b:3 index 1..2:3 -\r:14"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.code, c.language), c.tokens) << ToUtf8(c.code);
}

// The ':' after a key is a span of its own. "c:/x" is left plain, while "12:30" counts as a
// number. "yes", "True" and "~" are marked but "YES" is not. A '#' inside quotes does not open a
// comment, and a '|' or '[' value marks only its first character.
TEST(MarkupHighlighter, Yaml) {
    struct Case {
        const wchar_t* code;
        const char* tokens;
    } cases[] = {
        {L"key: value # c", "key:7 ::12 # c:3"},
        {L"- name: &anchor x", "-:12 name:7 ::12 &anchor x:5"},
        {L"n: 2024-01-01", "n:7 ::12 2024-01-01:4"},
        {L"path: c:/x", "path:7 ::12"},
        {L"at: 12:30", "at:7 ::12 12:30:4"},
        {L"a: yes\nb: True\nc: ~\nd: YES", "a:7 ::12 yes:1 b:7 ::12 True:1 c:7 ::12 ~:1 d:7 ::12"},
        {L"---\n...", "---:12 ...:12"},
        {L"- - x", "-:12 -:12"},
        {L"# comment", "# comment:3"},
        {L"\"q k\": 'v' # c", "\"q k\":7 ::12 'v':2 # c:3"},
        {L"k: \"a # b\" # c", "k:7 ::12 \"a # b\":2 # c:3"},
        {L"k: |\n  text", "k:7 ::12 |:12"},
        {L"k: [1, 2]", "k:7 ::12 [:12"},
        {L"k: !tag x", "k:7 ::12 !tag x:5"},
        {L"k: -5 \r\nv: .5x", "k:7 ::12 -5:4 v:7 ::12 .5x:4"},
        {L"a #b: c", "#b: c:3"},
        {L"k:", "k:7 ::12"},
        {L"k: +x", "k:7 ::12"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.code, L"yaml"), c.tokens) << ToUtf8(c.code);

    // HighlightYaml can be limited to a range of the text. Here [5, 9) covers just "b: 2", giving
    // three spans, the first at index 5. An end of 1000 lies past the text, and the lines "b" and
    // "c" give six spans.
    std::vector<HighlightSpan> spans;
    std::wstring text = L"a: 1\nb: 2\nc: 3";
    HighlightYaml(text, spans, 5, 9);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].start, 5u);
    spans.clear();
    HighlightYaml(text, spans, 5, 1000);
    EXPECT_EQ(spans.size(), 6u);
}

// Front matter is recognized only at the very start of the text. A code fence closes only on a
// fence at least as long, so "```" inside "````" stays code. Emphasis and links never span a line
// break, and a '*' with spaces on both sides does not open emphasis. A '|' inside a code span is
// not a table separator.
TEST(MarkupHighlighter, Markdown) {
    struct Case {
        const wchar_t* code;
        const char* tokens;
    } cases[] = {
        {L"---\ntitle: x\n---\ntext", "---:12 title:7 ::12 ---:12"},
        {L"a\n---\ntitle: x\n---", "---:12 ---:12"},
        {L"**bold** and *it*", "**bold**:1 *it*:9"},
        {L"* item", "*:12"},
        {L"2) x", "2):12"},
        {L"10. **x**", "10.:12 **x**:1"},
        {L"[a](b) ![i](p)", "[a]:11 (b):2 ![i]:11 (p):2"},
        {L"``a`b`` and `a``b`", "``a`b``:10 `a`:10 `b`:10"},
        {L"````\ncode\n```\n````\nafter *x*", "````:10 code:10 ```:10 ````:10 *x*:9"},
        {L"~~~ js\nx\n~~~", "~~~ js:10 x:10 ~~~:10"},
        {L"# Title\n> quote\n=> gemini://x link", "# Title:8 > quote:3 => gemini://x link:11"},
        {L"***\n- - -\n___\n-*-", "***:12 - - -:12 ___:12 -*-:12"},
        {L"| a | `b|c` |", "|:12 |:12 `b|c`:10 |:12"},
        {L"* not emphasis*", "*:12"},
        {L"a * b * c", ""},
        {L"<b>x</b> <3", "<b>:6 </b>:6"},
        {L"  # indented", "  # indented:8"},
        {L"__a__ _b_ a_b", "__a__:1 _b_:9"},
        {L"*a\nb*", ""},
        {L"[a](b\n)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.code, L"md"), c.tokens) << ToUtf8(c.code);
}

// Over random text in every mode: spans lie inside the text, are at least one unit long, come
// in text order and never overlap.
TEST(MarkupHighlighter, SpansAreOrderedDisjointAndInside) {
    // The alphabet mixes the markers of every mode with non-ASCII letters; letters leaves out the
    // closing NUL of the array.
    const wchar_t alphabet[] = L" \n\r\t#-*_`[]()!<>/&;:'\"\\=|{}.,@$0123456789abcXYZ+~\u00e9\u4e00";
    const size_t letters = sizeof(alphabet) / sizeof(alphabet[0]) - 1;
    const wchar_t* languages[] = {L"cpp", L"python", L"bash", L"powershell", L"bat", L"sql", L"lua", L"php",
                                  L"html", L"json", L"diff", L"markdown", L"yaml", L"ruby"};
    // The seed is fixed, so a failing round repeats on every run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        std::wstring code;
        // Lengths run from 0 to 299, so empty text is tested too.
        size_t len = rng() % 300;
        for (size_t i = 0; i < len; ++i) code.push_back(alphabet[rng() % letters]);
        for (const wchar_t* language : languages) {
            std::vector<HighlightSpan> spans = HighlightCode(code, language);
            // end holds where the previous span stopped; requiring each start to be at least end
            // proves both order and that no two spans overlap.
            uint64_t end = 0;
            for (const HighlightSpan& s : spans) {
                ASSERT_GE(s.length, 1u) << ToUtf8(language) << " " << ToUtf8(code);
                ASSERT_GE(s.start, end) << ToUtf8(language) << " " << ToUtf8(code);
                ASSERT_LE(s.start + s.length, code.size()) << ToUtf8(language);
                // Every class must be a number from 1 to 14.
                ASSERT_GE(s.tokenClass, 1u);
                ASSERT_LE(s.tokenClass, 14u);
                end = s.start + s.length;
            }
        }
    }
}
