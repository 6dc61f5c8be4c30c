// Which request values are refused before they can reach a page.
#include <gtest/gtest.h>

#include "quillpad/request/hostile_value.h"

namespace {

TEST(HostileValue, MarkupAttributesAndScriptAddresses) {
    struct {
        const char* value;
        bool hostile;
    } cases[] = {
        // elements and markup
        {"<script>alert(1)</script>", true},
        {"<img src=x onerror=alert(1)>", true},
        {"<svg/onload=alert(1)>", true},
        {"x</title><b>", true},
        {"<!--", true},
        {"a < b", false},
        {"Bob <bob@example.org>", false},  // an address in angle brackets is text
        {"5<6", false},
        {"x<y", false},  // a tag needs an end
        // attributes in a slot without quotes, or after a closing quote
        {"x onmouseover=alert(1)", true},
        {"\" autofocus onfocus=\"alert(1)", true},
        {"'/onclick='alert(1)", true},
        {"x style = color:red", true},
        {"onload=alert(1)", true},
        {"cmd=list&fld=2", false},  // a query string is not an attribute
        {"one two", false},
        {"x = y", false},
        // addresses
        {"javascript:alert(1)", true},
        {"  JAVASCRIPT:alert(1)", true},
        {"java\tscript:alert(1)", true},
        {"\x01javascript:alert(1)", true},
        {"javascript: alert(1)", true},  // script schemes whatever follows
        {"vbscript:msgbox", true},
        {"data:text/html;base64,PHNjcmlwdD4=", true},
        {"file:///etc/passwd", true},
        {"http://example.org/", false},
        {"HTTPS://example.org/", false},
        {"mailto:bob@example.org", false},
        {"Re: lunch", false},  // prose with a colon
        {"W11: User or Password incorrect", false},
        {"12:30", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(request_value_hostile(c.value), c.hostile) << c.value;
}

}  // namespace
