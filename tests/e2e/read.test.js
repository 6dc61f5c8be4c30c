// Reading mail in headless chromium through lighttpd: a multipart/alternative message shows
// its HTML version, an inline cid image is drawn from its part, a 5 MB attachment downloads
// byte for byte, and every hostile mail made by the corpus' XSS generator opens with no
// script run (no dialog, no page error, no console error) and no request leaving the site.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { startStack, launchBrowser, screenshot, watchPage, SOURCE_DIR } = require('./helpers');

const XSS_GEN = [process.env.QP_CORPUS && path.join(process.env.QP_CORPUS, 'xss', 'gen_xss_mails.py'),
  path.join(SOURCE_DIR, '..', 'shared', 'corpus', 'xss', 'gen_xss_mails.py'),
  '/work/shared/corpus/xss/gen_xss_mails.py'].find(f => f && fs.existsSync(f));

// A 2x2 red PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8DAwMDAxAAAIG4DAf8Ny0EAAAAASUVORK5CYII=', 'base64');
const BIG = crypto.randomBytes(5 * 1024 * 1024);

const wrap64 = buf => buf.toString('base64').replace(/.{76}/g, '$&\n');
const head = subject => `From: Sender <s@example.org>\nTo: alice@example.test\nSubject: ${subject}\n` +
  'Date: Tue, 14 Nov 2023 10:00:00 +0000\nMIME-Version: 1.0\n';

const ALT = head('Alternative') + 'Content-Type: multipart/alternative; boundary="A"\n\n' +
  '--A\nContent-Type: text/plain\n\nplain version\n' +
  '--A\nContent-Type: text/html; charset=utf-8\n\n<p id="rich">rich <b>version</b></p>\n--A--\n';
const CID = head('Picture') + 'Content-Type: multipart/related; boundary="R"\n\n' +
  '--R\nContent-Type: text/html\n\n<p>see:</p><img id="pic" alt="pic" src="cid:dot@x">\n' +
  '--R\nContent-Type: image/png\nContent-ID: <dot@x>\nContent-Transfer-Encoding: base64\n\n' + wrap64(PNG) + '\n--R--\n';
const FILE = head('Big file') + 'Content-Type: multipart/mixed; boundary="M"\n\n' +
  '--M\nContent-Type: text/plain\n\nthe file\n' +
  '--M\nContent-Type: application/octet-stream; name="big.bin"\nContent-Disposition: attachment; filename="big.bin"\n' +
  'Content-Transfer-Encoding: base64\n\n' + wrap64(BIG) + '\n--M--\n';

// Puts messages into alice's Maildir as the harness does (files owned by the mail user).
function deliver(stack, files) {
  const code = 'import pwd,sys; from harness.seed import Maildir; e=pwd.getpwnam("mail"); ' +
    'Maildir(sys.argv[1], e.pw_uid, e.pw_gid).add([open(f, "rb").read() for f in sys.argv[2:]])';
  const r = spawnSync('/usr/bin/python3', ['-c', code, path.join(stack.mailroot, 'alice', 'Maildir'), ...files],
    { cwd: path.join(SOURCE_DIR, 'tests', 'integration') });
  assert.strictEqual(r.status, 0, String(r.stderr));
}

test('reading: alternative, cid image, 5 MB download, hostile mail', { timeout: 280000 }, async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-read-'));
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' } }, smtp: false,
    site: { settings: { fetch_min: '0' } },
  });
  fs.writeFileSync(path.join(stack.workarea, 'default.dat'), 'max_download_msgs 2000\n');
  const own = [['alt.eml', ALT], ['cid.eml', CID], ['file.eml', FILE]].map(([n, text]) => {
    fs.writeFileSync(path.join(tmp, n), text);
    return path.join(tmp, n);
  });
  let xss = [];
  if (XSS_GEN) {
    const dir = path.join(tmp, 'xss');
    const r = spawnSync('/usr/bin/python3', [XSS_GEN, '--out', dir]);
    assert.strictEqual(r.status, 0, String(r.stderr));
    xss = fs.readdirSync(dir).filter(f => f.endsWith('.eml')).sort().map(f => path.join(dir, f));
  }
  deliver(stack, [...own, ...xss]);
  const browser = await launchBrowser({ context: { acceptDownloads: true } });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    const base = new URL(stack.base_url);
    const away = [];
    page.on('request', req => {
      const u = new URL(req.url());
      if (u.protocol === 'data:' || u.protocol === 'blob:') return;
      if (u.host !== base.host) away.push(req.url());
    });
    await page.goto(stack.url);
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    const token = (await browser.cookies()).find(c => c.name === 'utok').value;
    const list = await page.goto(`${stack.url}?cmd=checknew&utoken=${encodeURIComponent(token)}`);
    assert.strictEqual(list.status(), 200);
    const ids = (await page.$$eval('#mails tbody tr', trs => trs.map(tr => Number(tr.id.slice(1)))))
      .sort((a, b) => a - b);
    assert.strictEqual(ids.length, own.length + xss.length);
    const open = id => page.goto(`${stack.url}?cmd=item&fld=0&item=${id}&utoken=${encodeURIComponent(token)}`);

    // The HTML alternative, not the plain one.
    await open(ids[0]);
    // (the cleaner drops ids from mail, so that mail cannot take the page's own)
    assert.strictEqual(await page.textContent('#body p b'), 'version');
    assert.match(await page.textContent('#body'), /rich version/);
    assert.ok(!(await page.textContent('#body')).includes('plain version'));

    // The cid image is drawn from its part.
    await open(ids[1]);
    const drawn = await page.$eval('#body img', img => img.complete && img.naturalWidth);
    assert.strictEqual(drawn, 2);
    await screenshot(page, 'read-cid-image');

    // The 5 MB attachment arrives byte for byte.
    await open(ids[2]);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#attachments a, #body a.attachment')]);
    assert.strictEqual(download.suggestedFilename(), 'big.bin');
    const got = fs.readFileSync(await download.path());
    assert.strictEqual(got.length, BIG.length);
    assert.ok(got.equals(BIG), 'the downloaded file differs');

    // Hostile mail: nothing runs, nothing is fetched from elsewhere.
    const before = { ...seen, dialogs: seen.dialogs.length, errors: seen.errors.length, console: seen.console.length };
    for (let k = 0; k < xss.length; k++) {
      const r = await open(ids[own.length + k]);
      assert.strictEqual(r.status(), 200, xss[k]);
      const marks = seen.dialogs.length + seen.errors.length + seen.console.length;
      if (marks > before.dialogs + before.errors + before.console || away.length) {
        assert.fail(`${path.basename(xss[k])}: dialogs ${JSON.stringify(seen.dialogs)} errors ` +
          `${JSON.stringify(seen.errors)} console ${JSON.stringify(seen.console)} away ${JSON.stringify(away)}`);
      }
    }
    assert.deepStrictEqual(seen.dialogs, []);
    assert.deepStrictEqual(away, []);
  } finally {
    await browser.close();
    await stack.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
