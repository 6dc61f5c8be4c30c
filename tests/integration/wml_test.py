"""Every page that a WAP telephone gets is well-formed XML with the WML 1.1 document type,
and uses only WML 1.1 elements and attributes (the list in wml11.py), where they may stand.

A WML site (`wml true`) against Dovecot with mail whose subjects, senders and bodies carry
the characters that break WML ("&", "<", "$", quotes, non-ASCII): each page is reached by
the command that shows it, with a session, and judged as the program wrote it."""
import re
import unittest
import urllib.parse
import xml.dom
import xml.dom.minidom
from xml.parsers.expat import ExpatError

import wml11
from harness import Dovecot, Site

MAIL = [
    b"From: \"Dollar & Co\" <d$@example.org>\r\nTo: alice@example.org\r\n"
    b"Subject: Price: $5 < $7 & 'quotes' \"too\"\r\nDate: Fri, 14 Nov 2025 09:30:00 +0000\r\n\r\n"
    b"Costs $10 & <more>.\r\nA line with a | bar and {braces}.\r\n",
    b"From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <jm@example.org>\r\nTo: alice@example.org\r\n"
    b"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=\r\nDate: Thu, 13 Nov 2025 10:00:00 +0100\r\n"
    b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n"
    b"--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Hallo <b>Welt</b> &amp; $x</p>\r\n"
    b"--b1\r\nContent-Type: application/pdf; name=\"a&b.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    b"JVBERi0xLjQK\r\n--b1--\r\n",
]

# Pages by the command that shows them; "{item}" is a message of the inbox.
COMMANDS = [
    ("list", "cmd=list&fld=0"),
    ("item", "cmd=item&fld=0&item={item}"),
    ("item-html", "cmd=item&fld=0&item={item2}"),
    ("send", "cmd=send"),
    ("reply", "cmd=reply&fld=0&item={item}"),
    ("fwdedit", "cmd=forward_edit&fld=0&item={item}"),
    ("folders", "cmd=show&page=folders"),
    ("config", "cmd=config"),
    ("pconfig", "cmd=pconf"),
    ("child", "cmd=child_show"),
    ("pick", "cmd=pick_edit"),
    ("help", "cmd=help"),
    ("phelp", "cmd=phelp"),
    ("menubar", "cmd=menubar"),
    ("stub", "cmd=stub"),
    ("keylist", "cmd=keylist"),
    ("trash", "cmd=show&page=trash"),
    ("error", "cmd=show&page=../x"),
]
# Pages shown by name, for the templates whose commands need a form (the page shell with
# the session's own variables).
SHOWN = ["ok", "sentok", "forward", "ch_pass", "sp_show", "sp_fix", "sp_edit", "keymake", "keyread",
         "newuser", "frame", "logout"]


def problems(text):
    """What is wrong with one WML page, as a list of lines (empty: a good page)."""
    try:
        doc = xml.dom.minidom.parseString(text.encode("utf-8"))
    except ExpatError as e:
        line = text.splitlines()[e.lineno - 1] if e.lineno and e.lineno <= len(text.splitlines()) else ""
        return [f"not well-formed: {e}: {line[:160]!r}"]
    out = []
    dt = doc.doctype
    if dt is None or dt.name != "wml" or dt.publicId != wml11.PUBLIC_ID or dt.systemId != wml11.SYSTEM_ID:
        out.append(f"document type: {dt and (dt.name, dt.publicId, dt.systemId)}")
    if doc.documentElement.tagName != "wml":
        out.append(f"root element {doc.documentElement.tagName}")

    def walk(node):
        for child in node.childNodes:
            if child.nodeType == xml.dom.Node.ELEMENT_NODE:
                tag = child.tagName
                if tag not in wml11.ATTRIBUTES:
                    out.append(f"element <{tag}> is not WML 1.1")
                else:
                    attrs = {child.attributes.item(i).name: child.attributes.item(i).value
                             for i in range(child.attributes.length)}
                    for a, v in attrs.items():
                        if a not in wml11.ATTRIBUTES[tag]:
                            out.append(f"<{tag} {a}> is not a WML 1.1 attribute")
                        allowed = wml11.VALUES.get((tag, a))
                        if allowed and v not in allowed:
                            out.append(f"<{tag} {a}={v!r}> is not an allowed value")
                    for a in wml11.REQUIRED.get(tag, ()):
                        if a not in attrs:
                            out.append(f"<{tag}> lacks {a}")
                    parents = wml11.PARENTS.get(tag)
                    ptag = node.tagName if node.nodeType == xml.dom.Node.ELEMENT_NODE else None
                    if parents and ptag not in parents:
                        out.append(f"<{tag}> inside <{ptag}>")
                walk(child)
            elif child.nodeType == xml.dom.Node.TEXT_NODE and child.data.strip():
                if node.nodeType == xml.dom.Node.ELEMENT_NODE and node.tagName in wml11.NO_TEXT:
                    out.append(f"text {child.data.strip()[:40]!r} directly in <{node.tagName}>")
            elif child.nodeType == xml.dom.Node.CDATA_SECTION_NODE:
                out.append("CDATA section")
    walk(doc)
    # "$" starts a WML variable reference: a literal one is written "$$"; a reference
    # the templates mean is "$(name)" or "$name" with a name.
    for m in re.finditer(r"\$(?!\$)(?![(A-Za-z_])", re.sub(r"\$\$", "", text)):
        out.append(f"lone $ at {text[max(0, m.start() - 30):m.start() + 10]!r}")
    return out


class WmlPagesTest(unittest.TestCase):
    def test_every_page_is_wml_1_1(self):
        with Dovecot(users={"alice": "alicepw"}) as pop:
            pop.add_messages("alice", MAIL)
            with Site(settings={"port": pop.port, "wml": "true", "fetch_min": "0"}) as site:
                r = site.run(query="")
                self.assertEqual(problems(r.text), [], "login page")
                self.assertEqual(r.headers.get("content-type", "").split(";")[0], "text/vnd.wap.wml")
                tcode = re.search(r'name="tcode" value="(\d+)"', r.text).group(1)
                r = site.run(form={"cmd": "login", "user": "alice", "pass": "alicepw", "tcode": tcode})
                token = next(re.match(r"utok=([^;]+)", c).group(1) for c in r.get_all("set-cookie")
                             if c.startswith("utok="))
                token = urllib.parse.unquote(token)
                self.assertEqual(problems(r.text), [], "first page after sign-in")
                tq = "utoken=" + urllib.parse.quote(token, safe="")
                listing = site.run(query=f"cmd=list&fld=0&{tq}").text
                items = re.findall(r"item=([^&\"]+)", listing)
                self.assertGreaterEqual(len(set(items)), 2, listing)
                found = {}
                pages = [(n, q.format(item=items[0], item2=items[-1])) for n, q in COMMANDS]
                pages += [(n, f"cmd=show&page={n}") for n in SHOWN]
                for name, query in pages:
                    r = site.run(query=f"{query}&{tq}")
                    bad = problems(r.text)
                    if not r.text.strip():
                        bad = ["empty page"]
                    if bad:
                        found[name] = bad
                r = site.run(query=f"cmd=logout&{tq}")
                if problems(r.text):
                    found["logout"] = problems(r.text)
                self.assertEqual(found, {})

    def test_the_judge_finds_what_breaks_a_telephone(self):
        good = ('<?xml version="1.0"?>\n<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" '
                '"http://www.wapforum.org/DTD/wml_1.1.xml">\n<wml><card id="c" title="t"><p>x $$ y '
                '<a href="/q?a=1&amp;b=2">go</a><br/></p></card></wml>')
        self.assertEqual(problems(good), [])
        cases = [
            ("unclosed element", good.replace("<br/>", "<br>"), "not well-formed"),
            ("raw ampersand", good.replace("&amp;", "&"), "not well-formed"),
            ("HTML element", good.replace("<br/>", "<div>d</div>"), "<div> is not WML 1.1"),
            ("HTML attribute", good.replace('title="t"', 'title="t" style="x"'), "<card style>"),
            ("lone dollar", good.replace("$$", "$ 5"), "lone $"),
            ("text in a card", good.replace("<p>", "loose<p>"), "directly in <card>"),
            ("paragraph outside a card", good.replace("<card id=\"c\" title=\"t\">", "<p>o</p><card>"),
             "<p> inside <wml>"),
            ("HTML document type", good.replace("-//WAPFORUM//DTD WML 1.1//EN", "-//W3C//DTD HTML 4.01//EN"),
             "document type"),
            ("input type", good.replace("<br/>", '<input name="n" type="email"/>'), "not an allowed value"),
        ]
        for name, text, want in cases:
            with self.subTest(name):
                self.assertTrue(any(want in p for p in problems(text)), problems(text))


if __name__ == "__main__":
    unittest.main()
