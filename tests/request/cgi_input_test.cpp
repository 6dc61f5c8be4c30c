/*
 * Tests the CGI input layer through the RequestTest fixture. Query strings are parsed by
 * query_get. Form bodies are read by form_get from the fixture's body stream, in URL-encoded or
 * multipart shape. Cookies are read by get_cookie from the environment. Each test sets environment
 * variables or the body with set_body, calls the parser, and then reads results through the find
 * functions, var_find, the attach accessors and log_text. Loops over several inputs call
 * cgi_reset_for_tests between rows so that pairs from one row can't answer a lookup in the next.
 * The n-prefixed finders return null for a missing name, while form_find and get_cookie give an
 * empty string.
 */
#include <sys/stat.h>

#include "quillpad/request/cgilib.h"
#include "quillpad/template/vars.h"
#include "request_fixture.h"

using Query = RequestTest;

// Each row gives a query string, a name and the expected decoded value. "&amp;" separates pairs
// like a bare &, and a leading "x?" does not stop cmd being found. '+' and %21 decode to a space
// and '!'. Only the first '=' splits name from value, so k keeps "v=w", and an empty value is
// still stored.
TEST_F(Query, PairsAreDecoded) {
    struct { const char* qs; const char* name; const char* value; } cases[] = {
        {"a=1&amp;b=2", "b", "2"},
        {"x?cmd=list", "cmd", "list"},
        {"q=a+b%21", "q", "a b!"},
        {"k=v=w", "k", "v=w"},
        {"e=", "e", ""},
    };
    for (auto& c : cases) {
        // Clears pairs from the previous row; without this, a name stored by an earlier row could
        // satisfy this row's lookup.
        cgi_reset_for_tests();
        setenv("QUERY_STRING", c.qs, 1);
        // query_get returns 1 when it accepts the string; the streamed text names the failing row.
        ASSERT_EQ(query_get(), 1) << c.qs;
        ASSERT_NE(nquery_find(c.name), nullptr) << c.qs;
        EXPECT_STREQ(query_find(c.name), c.value) << c.qs;
    }
}

// A set_ prefix is stripped: the bare name goes into the query table and into the template
// variables, and the prefixed name is not stored at all.
TEST_F(Query, SetPrefixStoresBareNameAndVariable) {
    setenv("QUERY_STRING", "set_colour=red", 1);
    query_get();
    EXPECT_STREQ(query_find("colour"), "red");
    EXPECT_EQ(nquery_find("set_colour"), nullptr);
    EXPECT_STREQ(var_find("colour"), "red");
}

// newframe=1 is cut out of the query, and the rest is kept raw in docmd, including the doubled
// separator left where newframe stood; the other pairs are still parsed normally.
TEST_F(Query, NewframeBecomesDocmd) {
    setenv("QUERY_STRING", "cmd=list&newframe=1&fld=2", 1);
    query_get();
    EXPECT_STREQ(var_find("docmd"), "cmd=list&&fld=2");  // raw; encoded where a page writes it
    // var_page gives the page form, where each & becomes &amp;, so the "&&" gap turns into two
    // entities.
    EXPECT_EQ(var_page("docmd"), "cmd=list&amp;&amp;fld=2");
    EXPECT_STREQ(query_find("fld"), "2");
}

TEST_F(Query, LengthLimitAndPairLimit) {
    // 2049 characters are refused with 0, while the string below, "a=" plus 2046 'b's, is exactly
    // 2048 characters and is accepted.
    setenv("QUERY_STRING", std::string(2049, 'a').c_str(), 1);
    EXPECT_EQ(query_get(), 0);
    cgi_reset_for_tests();
    setenv("QUERY_STRING", ("a=" + std::string(2046, 'b')).c_str(), 1);
    EXPECT_EQ(query_get(), 1);
    cgi_reset_for_tests();
    std::string many;
    // 1020 empty pieces between separators store no pairs and don't use up slots, so z=1 at the
    // end is still kept.
    for (int i = 0; i < 1020; i++) many += "&";  // empty pieces store nothing
    many += "z=1";
    setenv("QUERY_STRING", many.c_str(), 1);
    EXPECT_EQ(query_get(), 1);
    EXPECT_STREQ(query_find("z"), "1");
    // -query supplies the string when the environment has none.
    cgi_reset_for_tests();
    // With QUERY_STRING unset, g.cl_query, the -query command-line value, is parsed instead.
    unsetenv("QUERY_STRING");
    g.cl_query = "cmd=check";
    query_get();
    EXPECT_STREQ(query_find("cmd"), "check");
}

// A pointer from query_find stays readable after 200 later puts replace the value. The table stops
// taking new names at 999 pairs: cmd plus n0 to n997 make 999, so n997 is stored and n1050 is not.
TEST_F(Query, PutKeepsEarlierPointersValid) {
    setenv("QUERY_STRING", "cmd=list", 1);
    query_get();
    const char* before = query_find("cmd");
    for (int i = 0; i < 200; i++) query_put("cmd", std::string(300, 'x').c_str());
    EXPECT_STREQ(before, "list");
    EXPECT_EQ(strlen(query_find("cmd")), 300u);
    for (int i = 0; i < 1100; i++) query_put(("n" + std::to_string(i)).c_str(), "v");
    EXPECT_NE(nquery_find("n997"), nullptr);
    EXPECT_EQ(nquery_find("n1050"), nullptr);  // the table is full at 999 pairs
}

using Form = RequestTest;

// The body gives a, text, empty and set_v, while only_url comes from the query string, so
// form_find must fall back to the query table for it. %0D%0A decodes to a single newline, and
// set_v is stored as v.
TEST_F(Form, UrlEncodedFieldsAndFallbackToQuery) {
    setenv("QUERY_STRING", "only_url=u", 1);
    query_get();
    set_body("a=1&text=line1%0D%0Aline2&empty=&set_v=w");
    form_get();
    EXPECT_STREQ(form_find("a"), "1");
    EXPECT_STREQ(form_find("text"), "line1\nline2");
    EXPECT_NE(nform_find("empty"), nullptr);
    EXPECT_STREQ(nform_find("empty"), "");
    EXPECT_EQ(nform_find("absent"), nullptr);
    EXPECT_STREQ(form_find("only_url"), "u");
    EXPECT_STREQ(form_find("v"), "w");
    // The indexed lookup of a with 0 does not return plain a's value "1"; it gives an empty
    // string.
    EXPECT_STREQ(form_find_i("a", 0), "");
}

// Sends 1200 pairs f0 to f1199. f0 to f998 are kept, which makes 999; f999 and later are dropped,
// and the log records that the rest was ignored.
TEST_F(Form, KeepsFirst999PairsAndLogsTheRest) {
    std::string body;
    for (int i = 0; i < 1200; i++) body += "f" + std::to_string(i) + "=" + std::to_string(i) + "&";
    set_body(body);
    form_get();
    EXPECT_EQ(form_n(), 999);
    EXPECT_STREQ(form_find("f998"), "998");
    EXPECT_EQ(nform_find("f999"), nullptr);
    EXPECT_NE(log_text().find("Too many entries in form ignoring rest"), std::string::npos);
}

TEST_F(Form, ReadsNoMoreThanContentLength) {
    // A content length of 5 lets the parser read only "a=1&b". So b reads as empty, c never
    // arrives, and the very next byte of the stream, '=', is still unread.
    set_body("a=1&b=2&c=3", 5);
    form_get();
    EXPECT_STREQ(form_find("a"), "1");
    EXPECT_STREQ(form_find("b"), "");
    EXPECT_EQ(nform_find("c"), nullptr);
    EXPECT_EQ(fgetc(body), '=');
}

// form_true accepts "on" in either case and rejects an empty value. form_truei joins a name and a
// number ("n" and 3 give n3) and accepts only lower-case "on". form_findn("n") returns the field
// name n3.
TEST_F(Form, ChecksAndIndexedFields) {
    set_body("box=on&Big=ON&n3=on&n4=ON&p=");
    form_get();
    EXPECT_TRUE(form_true("box"));
    EXPECT_TRUE(form_true("Big"));
    EXPECT_FALSE(form_true("p"));
    EXPECT_TRUE(form_truei("n", 3));
    EXPECT_FALSE(form_truei("n", 4));  // only lower case counts here
    EXPECT_STREQ(form_findn("n"), "n3");
}

// With form logging on, names and ordinary values are logged as sent, but the values of pass and
// xpop_pass1 are replaced by asterisks.
TEST_F(Form, LoggingMasksPasswords) {
    ini.values[I_LOG] = "form";
    set_body("user=bob&pass=hunter2&xpop_pass1=s3cret");
    form_get();
    std::string log = log_text();
    EXPECT_NE(log.find("user=bob"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_NE(log.find("pass=****"), std::string::npos);
}

// Builds one multipart section: the "--" boundary line, a Content-Disposition header carrying
// disp, an optional Content-Type line, a blank line, then the data and a closing CRLF. Callers
// append the final "--boundary--" line themselves.
static std::string part(const std::string& b, const std::string& disp, const std::string& data,
                        const std::string& type = "") {
    std::string s = "--" + b + "\r\nContent-Disposition: form-data; " + disp + "\r\n";
    if (!type.empty()) s += "Content-Type: " + type + "\r\n";
    return s + "\r\n" + data + "\r\n";
}

using Multipart = RequestTest;

TEST_F(Multipart, TextFieldsAndFileUpload) {
    std::string file;
    // i*7 mod 256 passes through every byte value, since 7 and 256 share no factor, so CR, LF and
    // zero bytes all occur inside the file.
    for (int i = 0; i < 3000; i++) file += static_cast<char>((i * 7) % 256);
    file += "\r\n\r";  // data that ends like a line break must survive
    std::string b = "XyZ";
    std::string bodytext = part(b, "name=\"subject\"", "Hello\r\nworld") +
                           part(b, "filename=\"a.bin\"; name=\"att\"", file, "application/octet-stream") +
                           part(b, "name=\"pass\"", "secret") + "--" + b + "--\r\n";
    setenv("CONTENT_TYPE", ("multipart/form-data; boundary=" + b).c_str(), 1);
    ini.values[I_LOG] = "form";
    set_body(bodytext);
    form_get();
    EXPECT_STREQ(form_find("subject"), "Hello\r\nworld");
    // A file field's form value is the path of the saved upload, while attach_name and attach_type
    // keep the part's filename and Content-Type.
    EXPECT_STREQ(form_find("att"), attach_fname(0));
    EXPECT_STREQ(attach_name(0), "a.bin");
    EXPECT_STREQ(attach_type(0), "application/octet-stream");
    EXPECT_EQ(slurp(attach_fname(0)), file);
    struct stat st;
    ASSERT_EQ(stat(attach_fname(0), &st), 0);
    // The saved upload is readable and writable by its owner only, and its path starts with the
    // fixture directory.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(strncmp(attach_fname(0), dir.c_str(), dir.size()), 0);
    EXPECT_STREQ(form_find("pass"), "secret");
    // The pass field is masked in the form log for multipart bodies too.
    EXPECT_EQ(log_text().find("secret"), std::string::npos);
}

// Five uploads fill slots 0 to 3 and then wrap, so f4 reuses slot 0. f0 and f4 then share one
// path, slot 0 holds n4 and data4, and slot 3 keeps data3. The boundary parameter is quoted here
// and must still match the "--bb" lines.
TEST_F(Multipart, FifthUploadReusesSlotZero) {
    std::string b = "bb";
    std::string bodytext;
    for (int i = 0; i < 5; i++)
        bodytext += part(b, "name=\"f" + std::to_string(i) + "\"; filename=\"n" + std::to_string(i) + "\"",
                         "data" + std::to_string(i));
    bodytext += "--" + b + "--\r\n";
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=\"bb\"", 1);
    set_body(bodytext);
    form_get();
    EXPECT_STREQ(form_find("f4"), form_find("f0"));
    EXPECT_STREQ(attach_name(0), "n4");
    EXPECT_EQ(slurp(attach_fname(0)), "data4");
    EXPECT_EQ(slurp(attach_fname(3)), "data3");
    EXPECT_STREQ(attach_name(9), attach_name(0));  // other numbers mean slot 0
}

TEST_F(Multipart, HostileBodies) {
    // Each row gives a label, Content-Type, body, content length, field and expected value; a null
    // value means the field must hold all 5000 characters. In the 60-byte row the first part is 52
    // bytes long, so the cut falls inside the second part and a still reads 1.
    struct { const char* name; std::string type; std::string body; long cl; const char* field; const char* value; } cases[] = {
        {"truncated text keeps what arrived", "multipart/form-data; boundary=q",
         "--q\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\npartial tex", -1, "t", "partial tex"},
        {"content length shorter than body", "multipart/form-data; boundary=q",
         part("q", "name=\"a\"", "1") + part("q", "name=\"b\"", "2") + "--q--\r\n", 60, "a", "1"},
        {"no boundary", "multipart/form-data", part("q", "name=\"a\"", "1"), -1, "a", "1"},
        {"long lines", "multipart/form-data; boundary=q",
         part("q", "name=\"long\"", std::string(5000, 'L')) + "--q--\r\n", -1, "long", nullptr},
        {"garbage", "multipart/form-data; boundary=", std::string(3000, '\r'), -1, "x", ""},
        {"header only", "multipart/form-data; boundary=q", "--q\r\nContent-Disposition: form-data; name=", -1, "x", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        cgi_reset_for_tests();
        setenv("CONTENT_TYPE", c.type.c_str(), 1);
        // Closes the stream left from the previous row before set_body supplies the next body.
        if (body) fclose(body);
        set_body(c.body, c.cl);
        form_get();
        if (c.value) {
            EXPECT_STREQ(form_find(c.field), c.value);
        } else {
            EXPECT_EQ(strlen(form_find(c.field)), 5000u);
        }
    }
    // Checked once over the whole loop's log: a multipart type with no boundary parameter must log
    // E9, yet the "no boundary" row above still yields a=1.
    EXPECT_NE(log_text().find("E9: Can't find boundary in mime contents multipart/form-data"), std::string::npos);
}

// A file part with no closing boundary still leaves a saved file holding all 100000 bytes that
// arrived.
TEST_F(Multipart, TruncatedUploadKeepsTheFile) {
    std::string data(100000, 'D');
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=q", 1);
    set_body("--q\r\nContent-Disposition: form-data; name=\"up\"; filename=\"big\"\r\n\r\n" + data);
    form_get();
    EXPECT_STREQ(form_find("up"), attach_fname(0));
    EXPECT_EQ(slurp(attach_fname(0)), data);
}

using Cookies = RequestTest;

// The cookie name is found as a substring, so in "xutok=1; utok=2" the utok inside xutok matches
// first and gives 1. A 150-character value reads as empty, a 99-character one is kept whole, and a
// 500-character name against 100000 separators gives empty.
TEST_F(Cookies, SubstringSearchAndLimits) {
    std::string longv(150, 'x');
    struct { const char* header; const char* name; const char* value; } cases[] = {
        {"xutok=1; utok=2", "utok", "1"},
        {"a=1; fnmid=bob@host", "fnmid", "bob@host"},
        {"a=1", "utok", ""},
        {"", "utok", ""},
    };
    for (auto& c : cases) {
        setenv("HTTP_COOKIE", c.header, 1);
        EXPECT_STREQ(get_cookie(c.name), c.value) << c.header;
    }
    setenv("HTTP_COOKIE", ("utok=" + longv + "; b=2").c_str(), 1);
    EXPECT_STREQ(get_cookie("utok"), "");
    setenv("HTTP_COOKIE", ("utok=" + std::string(99, 'y')).c_str(), 1);
    EXPECT_EQ(strlen(get_cookie("utok")), 99u);
    setenv("HTTP_COOKIE", std::string(100000, ';').c_str(), 1);
    EXPECT_STREQ(get_cookie(std::string(500, 'n').c_str()), "");
    unsetenv("HTTP_COOKIE");
}

// With user prefix u_, form_user_prefix copies the two u_ fields into variables and returns 2.
// clear_uvars lists names split by comma and space (the '+' decodes to a space); clear_vars then
// returns 1 and u_b reads empty. form_lines on a missing field gives no lines.
TEST_F(Form, UserPrefixAndClearVars) {
    ini.values[I_USER_PREFIX] = "u_";
    set_body("u_a=1&u_b=2&other=3&clear_uvars=u_b,+other");
    form_get();
    EXPECT_EQ(form_user_prefix(), 2);
    EXPECT_STREQ(var_find("u_a"), "1");
    EXPECT_EQ(clear_vars(), 1);
    EXPECT_STREQ(var_find("u_b"), "");
    auto lines = form_lines("nope");
    EXPECT_TRUE(lines.empty());
}
