// Preferences and a mail rule in headless chromium through lighttpd: change the signature,
// the page size and add a second POP3 account with its password, add a rule; sign out and in
// and find them all kept (the password only as a mask); then a new message that the rule
// names is filed into its folder at the next check, and the page says so.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { spawnSync } = require('child_process');
const { startStack, launchBrowser, screenshot, watchPage, SOURCE_DIR } = require('./helpers');

// Puts a message into alice's Maildir as the harness does (files owned by the mail user).
function deliver(stack, text) {
  const code = 'import pwd,sys; from harness.seed import Maildir; e=pwd.getpwnam("mail"); ' +
    'Maildir(sys.argv[1], e.pw_uid, e.pw_gid).add([sys.argv[2].encode()])';
  const r = spawnSync('/usr/bin/python3', ['-c', code, path.join(stack.mailroot, 'alice', 'Maildir'), text],
    { cwd: path.join(SOURCE_DIR, 'tests', 'integration') });
  assert.strictEqual(r.status, 0, String(r.stderr));
}

async function signIn(page, stack) {
  await page.goto(stack.url);
  await page.fill('#user', 'alice');
  await page.fill('#pass', 'alicepw');
  await Promise.all([page.waitForNavigation(), page.click('#go')]);
  if (await page.$('#welcome')) await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
}

test('preferences kept across sign-in, and a rule acts on the next check', { timeout: 240000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw', bob: 'bobpw' } }, smtp: false,
    site: { settings: { fetch_min: '0', use_page_size: 'true' } },
  });
  const browser = await launchBrowser({ viewport: { width: 1100, height: 900 } });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    const missing = [];
    page.on('response', resp => { if (resp.status() === 404) missing.push(resp.url()); });
    await signIn(page, stack);
    await Promise.all([page.waitForNavigation(), page.click('#folders')]);
    await page.fill('#newname', 'Invoices');
    await Promise.all([page.waitForNavigation(), page.click('#fld_create')]);

    await Promise.all([page.waitForNavigation(), page.click('#prefs')]);
    await page.fill('#sig', 'Cheers,\nAlice from the browser');
    await page.fill('#page_size', '10');
    await page.fill('#pop_name1', '127.0.0.1');
    await page.fill('#pop_user1', 'bob');
    await page.fill('#pop_pass1', 'bobpw');
    await page.fill('#pop_port1', String(stack.pop3_port));
    await page.selectOption('#r_hdr0', 'Subject');
    await page.fill('#r_contains0', 'invoice');
    await page.selectOption('#r_action0', 'Move');
    await page.selectOption('#r_folder0', 'Invoices');
    await screenshot(page, 'prefs');
    await Promise.all([page.waitForNavigation(), page.click('#saveconfig')]);
    assert.match(await page.textContent('#okmsg'), /Settings saved/);
    assert.strictEqual(await page.$('#error'), null, await page.content());

    await Promise.all([page.waitForNavigation(), page.click('#logout')]);
    await signIn(page, stack);
    await Promise.all([page.waitForNavigation(), page.click('#prefs')]);
    assert.strictEqual(await page.inputValue('#sig'), 'Cheers,\nAlice from the browser');
    assert.strictEqual(await page.inputValue('#page_size'), '10');
    assert.strictEqual(await page.inputValue('#pop_user1'), 'bob');
    assert.strictEqual(await page.inputValue('#pop_port1'), String(stack.pop3_port));
    const mask = await page.inputValue('#pop_pass1');
    assert.ok(mask.length > 0 && !mask.includes('bobpw'), mask);
    assert.strictEqual(await page.inputValue('#r_contains0'), 'invoice');
    assert.strictEqual(await page.$eval('#r_folder0', s => s.value), 'Invoices');

    deliver(stack, 'From: Shop <shop@example.org>\nTo: alice@example.test\nSubject: Your invoice 42\n' +
      'Message-ID: <inv42@example.org>\n\nPlease pay.\n');
    deliver(stack, 'From: Bob <bob@example.org>\nTo: alice@example.test\nSubject: Lunch?\n' +
      'Message-ID: <lunch@example.org>\n\nNoon?\n');
    await Promise.all([page.waitForNavigation(), page.click('#checkmail')]);
    assert.match(await page.textContent('#rulelog'), /Moving \(Your invoice 42 Shop <shop@example.org>\) to \(Invoices\)/);
    const inbox = await page.$$eval('#mails tbody td.subj a', as => as.map(a => a.textContent.trim()));
    assert.ok(inbox.includes('Lunch?'), inbox.join(', '));
    assert.ok(!inbox.includes('Your invoice 42'), inbox.join(', '));
    await screenshot(page, 'rule-log');
    await Promise.all([page.waitForNavigation(), page.click('#folders')]);
    assert.match(await page.textContent('body'), /Invoices/);
    // Nothing a page loads is missing; the browser's own favicon request is not the pages'.
    assert.deepStrictEqual(missing, []);
    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
