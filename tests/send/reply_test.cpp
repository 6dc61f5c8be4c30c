// Answering a message: the text a reply quotes (the plain version, decoded
// to UTF-8, attachments named), the ids of its conversation, and the address
// helpers that choose who the answer goes to.
#include <gtest/gtest.h>

#include <string>

#include "abook/abook_fixture.h"
#include "quillpad/message/line_source.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/send/addresses.h"
#include "quillpad/send/reply_text.h"

namespace {

// Each case names its test, gives a raw message and the quoted text expected with ">" as prefix
// and "\n" as line end.
struct TextCase {
    const char* name;
    const char* message;
    const char* text;
};

// The prefix is written HTML-escaped as "&gt;", a soft line break joins "Gr...e," with " soft", a
// part with a disposition of attachment or a non-text type is replaced by "Attachment:
// attachment", and a part with name= but no such disposition is quoted as text.
const TextCase kTexts[] = {
    {"plain_latin1_quoted_printable",
     "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
     "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe,=\r\n soft\r\nline two\r\n",
     "&gt;Gr\xC3\xBC\xC3\x9F" "e, soft\n&gt;line two\n"},
    {"no_mime_at_all", "Subject: x\n\nhello\n.\nthere\n", "&gt;hello\n&gt;.\n&gt;there\n"},
    {"alternative_gives_the_plain_version",
     "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n"
     "Content-Type: text/plain\r\n\r\nplain words\r\n--b\r\nContent-Type: text/html\r\n\r\n"
     "<p>html words</p>\r\n--b--\r\n",
     "&gt;plain words\n"},
    {"html_only_is_read_as_text",
     "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
     "Content-Transfer-Encoding: base64\r\n\r\nPHA+SGVsbG8gPGI+d29ybGQ8L2I+PC9wPjxwPmJ5ZTwvcD4=\r\n",
     "&gt;Hello world\n&gt;bye\n"},
    {"attached_message_and_files_are_named_in_their_place",
     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
     "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n--m\r\n"
     "Content-Type: text/plain; name=notes.txt\r\n\r\nfile text\r\n--m\r\n"
     "Content-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nmore file\r\n--m\r\n"
     "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n--m--\r\n",
     "&gt;Subject: inner\n&gt;\n&gt;inner text\n&gt;file text\n&gt;Attachment: attachment\n"
     "&gt;\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"},
    {"broken_base64_unknown_charset_and_no_closing_boundary",
     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
     "Content-Type: text/plain; charset=x-nonsense\r\nContent-Transfer-Encoding: base64\r\n\r\n"
     "aGk*!gdGhlcmU\r\n=\r\n",
     "&gt;hi there\n"},
    {"no_text_part_names_the_file",
     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
     "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n--m--\r\n",
     "&gt;Attachment: attachment\n"},
};

// The cases of kTexts are run through one test; each case's name names its instance.
class QuoteMessage : public ::testing::TestWithParam<TextCase> {};

TEST_P(QuoteMessage, IsTheReadableTextInUtf8BehindThePrefix) {
    TextLines msg(GetParam().message);
    EXPECT_EQ(quote_message(msg, ">", "\n"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Messages, QuoteMessage, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// 200000 é signs are 400000 bytes; the result must end within 100 bytes below QUOTE_TEXT_MAX.
TEST(QuoteMessageBound, ALongTextIsCutOnACharacterBoundary) {
    std::string body;
    for (int i = 0; i < 200000; i++) body += "\xC3\xA9";  // é
    std::string m = "Content-Type: text/plain; charset=utf-8\n\n" + body + "\n";
    TextLines msg(m);
    std::string text = quote_message(msg, ">", "\n");
    EXPECT_LE(text.size(), static_cast<size_t>(QUOTE_TEXT_MAX));
    EXPECT_GT(text.size(), static_cast<size_t>(QUOTE_TEXT_MAX) - 100);
    // The last 5 bytes are the two bytes of a whole é and three dots, so the cut fell between
    // characters.
    EXPECT_EQ(text.substr(text.size() - 5), "\xC3\xA9...");
}

// The prefix and the text are HTML-escaped, so the quote cannot close a textarea, while the line
// end is written as given; trailing empty lines give nothing.
TEST(QuoteMessageForms, PrefixAndLineEndAreWrittenForThePage) {
    TextLines msg("Subject: x\n\n</textarea><b>\n\n\n");
    EXPECT_EQ(quote_message(msg, "> ", "<br>"), "&gt; &lt;/textarea&gt;&lt;b&gt;<br>");
    TextLines blank("Subject: x\n\n\n\n");
    // A body of only blank lines gives an empty quote, not a run of bare prefixes.
    EXPECT_EQ(quote_message(blank, ">", "\n"), "");
}

// In-Reply-To is the first well-formed id of the message's id; References are the well-formed ids
// of its references followed by that id, not repeated when already there; junk, an id with a blank
// and "<>" are dropped, and an id containing CR LF gives neither.
TEST(ThreadIds, AnAnswerFollowsTheIdsOfItsConversation) {
    struct {
        const char *id, *refs, *in_reply_to, *references;
    } cases[] = {
        {"<b@x>", "<a@x>", "<b@x>", "<a@x> <b@x>"},
        {" <b@x> (comment)", "", "<b@x>", "<b@x>"},
        {"<b@x>", "<a@x>\t<b@x> junk <c d@x> <>", "<b@x>", "<a@x> <b@x>"},
        {"no id", "<a@x>", "", ""},
        {"<b@x\r\nBcc: e@y>", "", "", ""},
    };
    for (const auto& c : cases) {
        ThreadIds t = thread_ids(c.id, c.refs);
        EXPECT_EQ(t.in_reply_to, c.in_reply_to) << c.id;
        EXPECT_EQ(t.references, c.references) << c.id;
    }
    std::string many;
    // 30 references plus the id: the list starts at <r10@x>, so <r0@x> to <r9@x> are dropped and
    // the newest ones kept.
    for (int i = 0; i < 30; i++) many += "<r" + std::to_string(i) + "@x> ";
    ThreadIds t = thread_ids("<me@x>", many);
    EXPECT_EQ(t.references.substr(0, 7), "<r10@x>");
    EXPECT_EQ(t.references.substr(t.references.size() - 6), "<me@x>");
}

// The address inside angle brackets wins, quoted text and a comment are ignored, and text with no
// address gives "".
TEST(AddrOnly, BareMailboxOfAnAddressText) {
    const std::pair<const char*, const char*> cases[] = {
        {"Bob Smith <bob@example.org>", "bob@example.org"},
        {"  bob@example.org (Bob Smith)", "bob@example.org"},
        {"\"a <x@y>\" <real@example.org>", "real@example.org"},
        {"no address here", ""},
        {"bob@example.org", "bob@example.org"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(addr_only(in), want) << in;
}

// Angle brackets are added only to a text that has none.
TEST(Brkt, AngleBracketsOnlyWhenMissing) {
    EXPECT_EQ(brkt("bob@example.org"), "<bob@example.org>");
    EXPECT_EQ(brkt("Bob <bob@example.org>"), "Bob <bob@example.org>");
    // A 2000-character text gives 999 characters, so the result has a fixed limit.
    EXPECT_EQ(brkt(std::string(2000, 'a')).size(), 999u);
}

// The helpers that need the user: the reply address and local names.
class ReplyAddresses : public Abook {
protected:
    // Local names get the domain example.test, and the address book "main" holds the alias team of
    // two addresses and mum of one.
    void SetUp() override {
        Abook::SetUp();
        ini_set(I_DOMAIN, "example.test");
        xu.addr_books = "main";
        put_book("main", "team = bob@example.org, carol@example.org\nmum=mum@example.net\n");
    }
};

// The form's "reply" field comes first, then the user's stored reply, then an address built from
// the login, which is stored; with I_REPLYTO_FIXED true only the login address is used.
TEST_F(ReplyAddresses, ReplyAddressFromTheFormTheUserOrTheLogin) {
    EXPECT_EQ(get_reply(), "alice@example.test");  // built from the login, then kept
    EXPECT_EQ(xu.xdflt_reply, "alice@example.test");
    xu.xdflt_reply = "Alice <alice@home.example>";
    EXPECT_EQ(get_reply(), "Alice <alice@home.example>");
    form_put("reply", "other@example.org@evil.example\r\nBcc: x@y");
    EXPECT_EQ(get_reply(), "other@example.org");  // cut before a second "@", no line break
    ini_set(I_REPLYTO_FIXED, "true");
    EXPECT_EQ(get_reply(), "alice@example.test");
}

// A name with no "@" becomes its alias from the address book or else gets the domain; quoted text
// and comments are kept as they are.
TEST_F(ReplyAddresses, LocalNamesGetAliasesOrTheDomain) {
    const std::pair<const char*, const char*> cases[] = {
        {"bob, carol", "bob@example.test, carol@example.test"},
        {"Bob <bob>", "Bob <bob@example.test>"},
        {"mum", "mum@example.net"},
        {"team", "bob@example.org, carol@example.org"},
        {"\"Smith, Bob\" <bob@example.org>, x", "\"Smith, Bob\" <bob@example.org>, x@example.test"},
        {"a@b (team, mum)", "a@b (team, mum)"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(fix_local(in), want) << in;
    // A limit of 8 keeps 7 characters.
    EXPECT_EQ(fix_local("bob, carol", 8), "bob@exa");
}

// The user's own address is left out and duplicates drop regardless of case, an entry without an
// address drops, and the rest are joined by commas without blanks.
TEST_F(ReplyAddresses, ReplyToAllLeavesTheUserOutOnce) {
    xu.xdflt_reply = "Alice <Alice@Example.test>";
    EXPECT_EQ(replyall_tidy("Bob <bob@example.org>, alice@example.test, \"Carol, C\" <carol@example.org>, "
                            "BOB@example.org, no-address"),
              "bob@example.org,carol@example.org");
    std::string many;
    for (int i = 0; i < 100; i++) many += "someone" + std::to_string(i) + "@example.org, ";
    // 100 addresses do not fit 511 characters; the list is cut after a whole address.
    std::string tidy = replyall_tidy(many);
    EXPECT_LE(tidy.size(), 511u);
    EXPECT_EQ(tidy.back(), 'g');  // whole addresses only
}

}  // namespace
