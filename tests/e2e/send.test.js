// Sending in headless chromium through lighttpd: compose a message with an attachment and a
// non-ASCII subject and send it, forward a received message, then reply to one. The SMTP server stores what
// it got; each stored message is read back with Python's email package. Screenshots of the
// compose, sent, forward and reply pages go to the build dir.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { startStack, launchBrowser, screenshot, watchPage, SOURCE_DIR } = require('./helpers');

// Subject, addresses and attachments of every stored message, parsed by Python's email package
// (a part with defects fails the parse).
const PARSE = `
import hashlib, json, sys
from mail_parse import parse, read
out = []
for name in sys.argv[1:]:
    msg = parse(read(name, "rb"))
    text = next((p.get_content() for p in msg.walk()
                 if p.get_content_type() == "text/plain" and not p.get_filename()), "")
    out.append({"subject": msg["subject"], "to": msg["to"], "resent_to": msg["resent-to"], "text": text,
                "files": [[p.get_filename(), hashlib.sha256(p.get_payload(decode=True)).hexdigest()]
                          for p in msg.walk() if p.get_content_disposition() == "attachment"]})
print(json.dumps(out))
`;

function stored(dir) {
  const files = fs.readdirSync(dir).filter(f => f.endsWith('.eml')).sort().map(f => path.join(dir, f));
  const r = spawnSync('/usr/bin/python3', ['-c', PARSE, ...files],
    { encoding: 'utf8', cwd: path.join(SOURCE_DIR, 'tests', 'integration') });
  assert.strictEqual(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

async function waitStored(dir, count) {
  for (let i = 0; i < 100; i++) {
    if (fs.readdirSync(dir).filter(f => f.endsWith('.eml')).length >= count) return stored(dir);
    await new Promise(res => setTimeout(res, 100));
  }
  return stored(dir);
}

test('compose with an attachment and a non-ASCII subject, forward, reply', { timeout: 240000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: { count: 3, kind: 'plain' } } },
    site: { settings: { fetch_min: '0', domain: 'example.test' } },
  });
  const browser = await launchBrowser({ viewport: { width: 1100, height: 900 } });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    await page.goto(stack.url);
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    if (await page.$('#welcome')) await Promise.all([page.waitForNavigation(), page.click('#inbox')]);

    // Compose and send.
    const subject = 'Grüße aus Köln – 東京 ✓';
    const file = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 31) & 255));
    await Promise.all([page.waitForNavigation(), page.click('#compose')]);
    await page.fill('#to', 'Bob Smith <bob@example.org>');
    await page.fill('#subject', subject);
    await page.fill('#message', 'Hallo Bob,\n.\nanbei die Datei.\n');
    await page.setInputFiles('#attach', { name: 'bericht-ä.bin', mimeType: 'application/octet-stream', buffer: file });
    await screenshot(page, 'compose');
    await Promise.all([page.waitForNavigation(), page.click('#send')]);
    assert.ok(await page.$('#sentok'), await page.content());
    assert.match(await page.textContent('#sent_to'), /bob@example\.org/);
    await screenshot(page, 'sent');

    let msgs = await waitStored(stack.smtp_msgs, 1);
    assert.strictEqual(msgs.length, 1);
    assert.strictEqual(msgs[0].subject, subject);
    assert.strictEqual(msgs[0].to, 'Bob Smith <bob@example.org>');
    assert.strictEqual(msgs[0].text.replace(/\r\n/g, '\n'), 'Hallo Bob,\n.\nanbei die Datei.\n');
    const sha = require('crypto').createHash('sha256').update(file).digest('hex');
    assert.deepStrictEqual(msgs[0].files, [['bericht-ä.bin', sha]]);

    // Forward the newest message of the inbox.
    await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
    const first = await page.$eval('#mails tbody tr', tr => tr.id.slice(1));
    const original = (await page.textContent(`#m${first} td.subj a`)).trim();
    await page.check(`#sel_${first}`);
    await Promise.all([page.waitForNavigation(), page.click('#forward')]);
    await page.fill('#to', 'carol@example.org');
    await page.fill('#fwd_note', 'Siehe unten.');
    await screenshot(page, 'forward');
    await Promise.all([page.waitForNavigation(), page.click('#doforward')]);
    assert.ok(await page.$('#sentok'), await page.content());
    msgs = await waitStored(stack.smtp_msgs, 2);
    assert.strictEqual(msgs.length, 2);
    assert.strictEqual(msgs[1].subject, `Fwd: ${original}`);
    assert.strictEqual(msgs[1].resent_to, 'carol@example.org');

    // Reply to the same message: the form comes filled, the text quoted.
    await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
    await Promise.all([page.waitForNavigation(), page.click(`#m${first} td.subj a`)]);
    await Promise.all([page.waitForNavigation(), page.click('#reply')]);
    const to = await page.inputValue('#to');
    assert.match(to, /@/);
    assert.strictEqual(await page.inputValue('#subject'), `Re: ${original}`);
    const quoted = await page.inputValue('#message');
    assert.match(quoted, /^>/);
    await page.fill('#message', `Danke schön!\n${quoted}`);
    await screenshot(page, 'reply');
    await Promise.all([page.waitForNavigation(), page.click('#send')]);
    assert.ok(await page.$('#sentok'), await page.content());
    msgs = await waitStored(stack.smtp_msgs, 3);
    assert.strictEqual(msgs.length, 3);
    assert.strictEqual(msgs[2].subject, `Re: ${original}`);
    assert.strictEqual(msgs[2].to, to);
    assert.strictEqual(msgs[2].text.replace(/\r\n/g, '\n'), `Danke schön!\n${quoted.replace(/\r\n/g, '\n')}`);

    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
