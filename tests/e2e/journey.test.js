// A person's whole first visit through lighttpd in Chromium, as a new user would try it:
// sign in, sort the list, read a message with an attachment, reply, write a new message
// with an attachment, check its spelling, keep an address, file a message into a new
// folder, change a preference, read the help, throw a message away and sign out. Every
// page is saved as a screenshot at desktop and at phone width (and the inbox also in the
// dark scheme) under <build>/test-artifacts/screenshots/journey-*.png.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 375, height: 740 };

const go = (page, sel) => Promise.all([page.waitForNavigation(), page.click(sel)]);

// The SMTP server's messages, oldest first.
function sent(dir) {
  return fs.readdirSync(dir).filter(f => f.endsWith('.eml')).sort()
    .map(f => fs.readFileSync(path.join(dir, f), 'utf8'));
}

test('a first visit from sign-in to sign-out, on a desktop and a phone', { timeout: 280000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: 16 } },
    site: { settings: { fetch_min: '0', no_trash: 'false', use_page_size: 'true' } },
  });
  const upload = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'qp-journey-')), 'notes.txt');
  fs.writeFileSync(upload, 'Agenda for Tuesday\n');
  const browser = await launchBrowser({ viewport: DESKTOP });
  const tooWide = [];
  const small = [];
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    // A screenshot at both widths; on the phone also what does not fit or is too small to tap.
    const shot = async name => {
      await screenshot(page, `journey-${name}-desktop`);
      await page.setViewportSize(PHONE);
      await screenshot(page, `journey-${name}-phone`);
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      if (width > PHONE.width) {
        const culprits = await page.$$eval('body *', (els, w) => els
          .filter(e => e.getBoundingClientRect().right > w + 0.5)
          .map(e => `${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''}`).slice(-3), PHONE.width);
        tooWide.push(`${name}: ${width} px (${culprits.join(', ')})`);
      }
      // Buttons, fields, menus and navigation links (a box counts by its label).
      small.push(...(await page.$$eval(
        'main button, main select, main input:not([type=hidden]), main nav a, main .btn, main summary',
        els => els.filter(e => e.offsetParent !== null).map(e => {
          const box = (['checkbox', 'radio'].includes(e.type) && e.closest('label')) || e;
          const r = box.getBoundingClientRect();
          return r.height > 0 && r.height < 43.5 ? `${e.id || e.name || e.textContent.trim()} ${Math.round(r.height)} px` : '';
        }).filter(Boolean))).map(t => `${name}: ${t}`));
      await page.setViewportSize(DESKTOP);
    };

    await page.goto(stack.url);
    await shot('login');
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await go(page, '#go');
    assert.ok(await page.$('#welcome'), 'a new user is welcomed');
    await shot('welcome');
    await go(page, '#inbox');

    // The inbox: the product name in the header, the version only in the footer.
    assert.strictEqual((await page.textContent('.bar .brand')).trim(), 'Quillpad');
    assert.doesNotMatch(await page.textContent('.bar'), /\d\.\d/);
    assert.match(await page.textContent('.foot'), /Quillpad \d/);
    assert.match(await page.textContent('#counts'), /16 messages, 16 unread/);
    // Nothing is ticked: the bulk actions wait for a choice.
    assert.strictEqual(await page.isVisible('#movesel'), false);
    await shot('inbox');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'journey-inbox-dark');
    const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.emulateMedia({ colorScheme: 'light' });
    const light = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.notStrictEqual(dark, light, 'the dark scheme changes the page');

    // The keyboard: the first Tab offers the skip link, which leads past the header.
    await page.keyboard.press('Tab');
    assert.strictEqual(await page.evaluate(() => document.activeElement.className), 'skip');
    await page.keyboard.press('Enter');
    assert.strictEqual(new URL(page.url()).hash, '#content');

    // Sorting: every column sorts, and the sorted one shows its direction.
    for (const col of ['from', 'subject', 'size', 'date']) {
      await go(page, `#sort_${col}`);
      assert.match(await page.textContent(`#sort_${col}`), /[\u25B2\u25BC]/, col);
      for (const other of ['from', 'subject', 'size', 'date'].filter(c => c !== col))
        assert.doesNotMatch(await page.textContent(`#sort_${other}`), /[\u25B2\u25BC]/, `${col} then ${other}`);
    }
    await shot('inbox-sorted');

    // A message with an attachment (the seed's fourth kind), marked by the icon in the list.
    const row = page.locator('#mails tbody tr:has(td.subj a:text-is("Test message 12"))');
    assert.ok(await row.locator('.clip').isVisible(), 'a message with an attachment is marked');
    assert.strictEqual(await page.locator('#mails tbody tr:has(td.subj a:text-is("Test message 11")) .clip').isVisible(),
      false);
    const withFile = row.locator('td.subj a');
    const subject = (await withFile.textContent()).trim();
    await Promise.all([page.waitForNavigation(), withFile.click()]);
    assert.strictEqual((await page.textContent('#subject')).trim(), subject);
    assert.ok(await page.$('main a[href*="part="]'), 'the attachment is offered');
    for (const [id, key] of [['reply', 'r'], ['delete', 'd'], ['compose', 'c']])
      assert.strictEqual(await page.getAttribute(`#${id}`, 'accesskey'), key, id);
    await shot('item');

    // Reply.
    await go(page, '#reply');
    assert.match(await page.inputValue('#subject'), /^Re: /);
    await page.fill('#message', 'Thank you, see you on Tuesday.\n' + await page.inputValue('#message'));
    await shot('reply');
    await go(page, '#send');
    assert.ok(await page.$('#sentok'));
    await shot('sentok');
    let mail = sent(stack.smtp_msgs);
    assert.strictEqual(mail.length, 1);
    assert.match(mail[0], /^In-Reply-To: <seed\.\d+@example\.test>/m);

    // A new message with an attachment, its spelling checked first.
    await go(page, '#compose');
    await page.fill('#to', 'bob@example.org');
    await page.fill('#subject', 'Agenda');
    await page.fill('#message', 'Here is the agenda we discused.');
    await page.setInputFiles('#attach', upload);
    await shot('compose');
    await go(page, '#spell_check');
    assert.deepStrictEqual(await page.$$eval('#spelltext a', as => as.map(a => a.textContent)), ['discused']);
    await shot('spell-check');
    await go(page, '#spelltext a');
    await shot('spell-fix');
    await page.selectOption('#altword', 'discussed');
    await go(page, '#spell_alt');
    await go(page, '#spell_done');
    assert.match(await page.inputValue('#message'), /we discussed\./);
    // The page names the file chosen before the check, to be chosen again.
    assert.match(await page.textContent('#prevattach'), /notes\.txt/);
    await page.setInputFiles('#attach', upload);
    await go(page, '#send');
    mail = sent(stack.smtp_msgs);
    assert.strictEqual(mail.length, 2);
    assert.match(mail[1], /^Subject: Agenda/m);
    assert.match(mail[1], /filename="?notes\.txt/);

    // An address kept in the address book, offered when writing.
    await go(page, '#addresses');
    await page.fill('#abook_edit', 'friends');
    await page.fill('#abook', 'bob = bob@example.org');
    await shot('addresses');
    await go(page, '#pick_set');
    await go(page, '#compose');
    assert.match(await page.textContent('#tolist'), /bob/);
    await go(page, '#cancel');

    // A new folder, and a message filed into it from the list.
    await go(page, '#folders');
    await page.fill('#newname', 'Projects');
    await go(page, '#fld_create');
    assert.strictEqual((await page.textContent('#done')).trim(), 'Folder Projects created');
    const renameBox = page.locator('#flds tbody tr:has-text("Projects") input[type=text]');
    assert.strictEqual(await renameBox.count(), 1, 'a made folder can be renamed');
    await page.click('#flds tbody tr:has-text("Projects") details summary');
    assert.ok(await page.isVisible('#flds tbody tr:has-text("Projects") details a'), 'delete asks first');
    await shot('folders');
    await go(page, '#inbox');
    const first = (await page.getAttribute('#mails tbody tr', 'id')).slice(1);
    await page.check(`#sel_${first}`);
    assert.ok(await page.isVisible('#movesel'), 'ticking shows the bulk actions');
    await shot('inbox-selected');
    await page.selectOption('#dstfld', { label: 'Projects' });
    await go(page, '#movesel');
    assert.match(await page.textContent('#done'), /moved to Projects/);
    assert.match(await page.textContent('.side'), /Projects\s*1 unread of 1 messages/);

    // A preference.
    await go(page, '#prefs');
    await page.fill('#real_name', 'Alice Example');
    await shot('preferences');
    await go(page, '#saveconfig');
    await go(page, '#prefs');
    assert.strictEqual(await page.inputValue('#real_name'), 'Alice Example');

    // The help page lists the shortcuts.
    await go(page, '#help');
    const help = await page.textContent('#helptext');
    assert.ok(help.split(/\s+/).length >= 300, 'help is at least 300 words');
    assert.deepStrictEqual(await page.$$eval('#shortcuts kbd', ks => ks.map(k => k.textContent)), ['n', 'p', 'r', 'd', 'c']);
    await shot('help');

    // A message thrown away, then deleted for good from the trash after a confirmation.
    await go(page, '#inbox');
    const victim = (await page.getAttribute('#mails tbody tr', 'id')).slice(1);
    await page.check(`#sel_${victim}`);
    await go(page, '#delsel');
    await go(page, '#trash');
    // Opened from the trash, a message also asks before it goes for good.
    await go(page, '#mails tbody td.subj a');
    assert.strictEqual(await page.isVisible('#delete'), false, 'the message page asks first');
    await page.click('#delask');
    assert.ok(await page.isVisible('#delete'));
    await go(page, '#inbox');  // on the message page: back to its folder
    await page.locator("#mails tbody input[type=checkbox]").first().check();
    assert.strictEqual(await page.isVisible('#delsel'), false, 'deleting for good asks first');
    await page.click('#delask');
    await shot('trash');
    await go(page, '#delsel');
    assert.ok(await page.$('#nomail'));

    await go(page, '#logout');
    await shot('signed-out');

    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
    fs.rmSync(path.dirname(upload), { recursive: true, force: true });
  }
  assert.deepStrictEqual(tooWide, [], 'pages wider than a phone');
  assert.deepStrictEqual(small, [], 'controls smaller than a finger');
});
