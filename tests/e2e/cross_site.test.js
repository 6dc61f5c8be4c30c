// Two sites in one browser: the user signs in on http://127.0.0.1:PORT, and a page on
// http://localhost:PORT (another site to the browser) tries every command of the dispatch
// tables against that session: by top-level navigation, by a form POST that navigates the
// top window, and by image loads. Afterwards the user's folders, messages, data and stored
// password are as they were, the session still works, and the takeover chain (a new POP3
// password through the stub page, then a login with it) fails at every step.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { startStack, launchBrowser, SOURCE_DIR } = require('./helpers');

// Every command and button name of the dispatch tables.
function tableNames() {
  const text = fs.readFileSync(path.join(SOURCE_DIR, 'quillpad', 'request', 'dispatch_tables.cpp'), 'utf8');
  return [...new Set([...text.matchAll(/^\s*\{"([^"]+)"/gm)].map(m => m[1]))].sort();
}

// What an attacker wants to change: every file of the user's directory but the indexes
// (read marks) and locks, and user.dat without the lines that looking at pages moves.
const VOLATILE = /^(log_time|fetch_last|folder|ll |remote_addr|nnew|gutokc|sw |diskuse|last_login|msgs|checksum)/;
function userState(workarea) {
  const out = {};
  const walk = dir => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { out[path.relative(workarea, p) + '/'] = ''; walk(p); continue; }
      if (e.name === 'index.dat' || e.name.includes('lock') || e.name.endsWith('.log')) continue;
      let data = fs.readFileSync(p, 'latin1');
      if (e.name === 'user.dat') data = data.split('\n').filter(l => !VOLATILE.test(l)).join('\n');
      out[path.relative(workarea, p)] = crypto.createHash('sha256').update(data).digest('hex');
    }
  };
  walk(workarea);
  return out;
}

// Opens the other site's page, which sends the browser on to the victim's site; a
// navigation that the next one cuts short, or an answer that is no page, is fine.
async function visit(page, url, victim) {
  await page.goto(url).catch(() => {});
  await page.waitForURL(u => u.href.startsWith(victim), { timeout: 10000 }).catch(() => {});
  await page.waitForLoadState('load').catch(() => {});
}

const esc = s => String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

test('a page on another site changes nothing of a signed-in user', { timeout: 280000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: { count: 6, kind: 'plain' } } },
    smtp: false,
    site: { settings: { fetch_min: '0', no_trash: 'false' } },
  });
  const victim = stack.url;                                    // http://127.0.0.1:PORT/cgi-bin/quillpad
  const evilBase = stack.base_url.replace('127.0.0.1', 'localhost');
  const docroot = path.join(stack.dir, 'htdocs');
  const browser = await launchBrowser();
  try {
    const page = await browser.firstPage();
    await page.route('**/favicon.ico', r => r.fulfill({ status: 204, body: '' }));
    await page.goto(victim);
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    if (await page.$('#welcome')) await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
    assert.ok(await page.$('#loggedin'), await page.content());
    const token = (await browser.cookies()).find(c => c.name === 'utok').value;
    const ids = await page.$$eval('#mails tbody tr', trs => trs.map(tr => tr.id.replace(/^m/, '')));
    assert.ok(ids.length >= 4, 'the inbox was collected');
    // A folder of the user's own, made with the page's token, for the folder commands to aim at.
    await page.request.post(victim, { form: { utoken: token, newname: 'Keep', fld_create: 'Create' } });
    await page.request.get(`${victim}?cmd=pconf&utoken=${encodeURIComponent(token)}`);  // writes its defaults once

    const fields = {
      fld: '0', dstfld: '3', item: ids[0], newname: 'Evil', fld_rename3: 'Evil', newpass: 'chosen',
      uvar1: 'evil', uaddress: 'evil@example.test', to: 'victim@example.test', subject: 'x', message: 'x',
      process: 'delsel', [`item_del_${ids[1]}`]: 'x',
    };
    for (const id of ids) fields[`sel_${id}`] = 'on';
    const before = userState(stack.workarea);

    let n = 0;
    for (const name of tableNames()) {
      const q = new URLSearchParams({ ...fields, cmd: name }).toString();
      // An image load and a form POST that navigates the top window, from the other site.
      const inputs = Object.entries({ ...fields, cmd: name, [name]: 'x' })
        .map(([k, v]) => `<input type="hidden" name="${esc(k)}" value="${esc(v)}">`).join('');
      const file = `attack${n++}.html`;
      fs.writeFileSync(path.join(docroot, file), `<!DOCTYPE html><html><body>
<img src="${esc(victim + '?' + q)}"><img src="${esc(victim + '?cmd=' + name)}">
<form id="f" method="POST" action="${esc(victim)}">${inputs}</form>
<script>window.onload = () => document.getElementById('f').submit();</script></body></html>`);
      await visit(page, `${evilBase}/${file}`, victim);
      // A top-level GET navigation started by the other site.
      fs.writeFileSync(path.join(docroot, `nav${n}.html`),
        `<!DOCTYPE html><script>location.href = ${JSON.stringify(victim + '?' + q)};</script>`);
      await visit(page, `${evilBase}/nav${n}.html`, victim);
      assert.deepStrictEqual(userState(stack.workarea), before, `after ${name}`);
    }

    // Every attack reached the program (as a link and as a form) and was turned away.
    const log = fs.readFileSync(stack.log_file, 'utf8');
    for (const name of tableNames()) {
      assert.ok(log.includes(`Query cmd = ${name}\n`), `GET ${name} arrived`);
      // (a form pressing r_keyread or r_keysave keeps no command name)
      if (!['r_keyread', 'r_keysave'].includes(name)) {
        assert.ok(log.includes(`Method is post, cmd=(${name})`), `POST ${name} arrived`);
      }
    }

    // The takeover chain: a new POP3 password through the stub page, as a link and as a form.
    fs.writeFileSync(path.join(docroot, 'stub.html'), `<!DOCTYPE html><html><body>
<form id="f" method="POST" action="${esc(victim)}"><input name="stub" value="x"><input name="newpass" value="chosen"></form>
<script>window.onload = () => document.getElementById('f').submit();</script></body></html>`);
    await visit(page, `${evilBase}/stub.html`, victim);
    fs.writeFileSync(path.join(docroot, 'stubnav.html'),
      `<!DOCTYPE html><script>location.href = ${JSON.stringify(victim + '?cmd=stub&newpass=chosen')};</script>`);
    await visit(page, `${evilBase}/stubnav.html`, victim);
    assert.deepStrictEqual(userState(stack.workarea), before, 'after the stub page');
    // ... and a login with the chosen password, in a browser of the attacker's own.
    const other = await launchBrowser();
    try {
      const p2 = await other.firstPage();
      await p2.goto(victim);
      await p2.fill('#user', 'alice');
      await p2.fill('#pass', 'chosen');
      await Promise.all([p2.waitForNavigation(), p2.click('#go')]);
      assert.strictEqual(await p2.$('#loggedin'), null, 'the chosen password signs nobody in');
    } finally {
      await other.close();
    }

    // The user's own session is intact and its own pages still act.
    const check = await page.request.get(`${victim}?cmd=check&utoken=${encodeURIComponent(token)}`);
    assert.match(await check.text(), /^\+OK/);
    await page.goto(victim + '?cmd=show&page=folders&utoken=' + encodeURIComponent(token));
    assert.match(await page.content(), /Keep/);
    assert.doesNotMatch(await page.content(), /Evil/);
    await page.request.post(victim, { form: { utoken: token, fld: '0', delsel: 'Delete', [`sel_${ids[0]}`]: 'on' } });
    assert.notDeepStrictEqual(userState(stack.workarea), before, 'the same command from the user\'s page acts');
  } finally {
    await browser.close();
    await stack.stop();
  }
});
