"""The demo mailbox: a dozen messages as people get them (a thread, a newsletter in HTML, an
invitation with a calendar file, a photo, a PDF, subjects in German, Japanese and Greek),
dated over the last days so that the list shows times, weekdays and dates."""
import email.utils
import struct
import time
import zlib
from email.message import EmailMessage
from email.policy import default as POLICY

DOMAIN = "example.org"


def _png(width=48, height=32):
    """A small PNG (a colour gradient), made here so the demo needs no picture file."""
    rows = b"".join(b"\0" + b"".join(bytes((x * 5 % 256, y * 8 % 256, 160)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>"
       b"endobj 3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")

ICS = """BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Demo//EN\r\nBEGIN:VEVENT\r\nUID:planning-42@example.org\r
DTSTART:20270112T090000Z\r\nDTEND:20270112T100000Z\r\nSUMMARY:Quarterly planning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"""


def _msg(n, hours_ago, sender, subject, body, to="Demo User <demo@example.org>", html=None, files=(), reply_to=None):
    m = EmailMessage(policy=POLICY)
    m["From"] = sender
    m["To"] = to
    m["Subject"] = subject
    m["Date"] = email.utils.formatdate(time.time() - hours_ago * 3600, localtime=True)
    m["Message-ID"] = f"<demo.{n}@{DOMAIN}>"
    if reply_to:
        m["In-Reply-To"] = reply_to
        m["References"] = reply_to
    m.set_content(body)
    if html:
        m.add_alternative(html, subtype="html")
    for name, maintype, subtype, data in files:
        m.add_attachment(data, maintype=maintype, subtype=subtype, filename=name)
    return m.as_bytes(policy=POLICY.clone(linesep="\r\n"))


def demo_messages():
    """The messages, oldest first."""
    return [
        _msg(1, 24 * 40, "Ana Souza <ana@example.org>", "Welcome to the team!",
             "Hi,\n\nwelcome aboard. Your desk is the one by the window; the coffee machine is\n"
             "downstairs. Ask me anything.\n\nAna\n"),
        _msg(2, 24 * 9, "Jürgen Müller <juergen@example.de>", "Grüße aus München",
             "Hallo!\n\nViele Grüße aus München. Das Wetter ist schön, die Brezeln auch.\n\nJürgen\n"),
        _msg(3, 24 * 6, "Quillpad News <news@example.org>", "This month: dark pages and faster lists",
             "This month: dark pages and faster lists.\nRead it in a browser that shows HTML.\n",
             html="<h1>This month</h1><p>Pages now follow your <b>dark</b> setting.</p>"
                  "<p><img src=\"https://tracker.example.net/open.gif\" alt=\"\">"
                  "Lists open <i>faster</i>. <a href=\"https://example.org/news\">Read more</a></p>"),
        _msg(4, 24 * 5, "Mei Tanaka <mei@example.jp>", "来週の打ち合わせ",
             "こんにちは。\n\n来週の打ち合わせは火曜日の10時からです。\n\n田中\n"),
        _msg(5, 24 * 4, "Nikos Papadopoulos <nikos@example.gr>", "Καλημέρα από την Αθήνα",
             "Καλημέρα!\n\nΣου στέλνω τη φωτογραφία από το ταξίδι.\n\nΝίκος\n",
             files=[("acropolis.png", "image", "png", _png())]),
        _msg(6, 24 * 3, "Ana Souza <ana@example.org>", "Quarterly planning",
             "Hi all,\n\nthe invitation for the planning meeting is attached. Please bring\n"
             "your numbers for the quarter.\n\nAna\n",
             files=[("invite.ics", "text", "calendar", ICS.encode())]),
        _msg(7, 24 * 2, "Ben Carter <ben@example.org>", "Re: Quarterly planning",
             "> Please bring your numbers for the quarter.\n\nWill do. Can we start at 9:30?\n\nBen\n",
             reply_to="<demo.6@example.org>"),
        _msg(8, 30, "Billing <billing@example.com>", "Your invoice 2026-1142",
             "Dear customer,\n\nyour invoice is attached as a PDF. Amount due: 42.00 EUR.\n",
             files=[("invoice-2026-1142.pdf", "application", "pdf", PDF)]),
        _msg(9, 5, "Ben Carter <ben@example.org>", "Lunch today?",
             "Thai place at 12:30? I'll book a table for three.\n"),
        _msg(10, 1, "Ana Souza <ana@example.org>", "Re: Lunch today?",
             "> Thai place at 12:30?\n\nCount me in!\n", reply_to="<demo.9@example.org>"),
    ]

