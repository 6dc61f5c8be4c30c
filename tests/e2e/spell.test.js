// Checking the spelling of a message in headless chromium through lighttpd: write a text
// with mistakes on the compose page, check it, pick a suggestion for one word, type the
// right spelling of another, add a name to the own word list, go back to the message and
// send it; the SMTP server gets the corrected text. Screenshots of the check page and the
// suggestion page (desktop and phone) go to the build dir.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');

const marked = page => page.$$eval('#spelltext a', as => as.map(a => a.textContent));

test('spelling: check, correct, add a word, send', { timeout: 240000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' } },
    site: { settings: { fetch_min: '0' } },
  });
  const browser = await launchBrowser({ viewport: { width: 1100, height: 800 } });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    await page.goto(stack.url);
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    if (await page.$('#welcome')) await Promise.all([page.waitForNavigation(), page.click('#inbox')]);

    await Promise.all([page.waitForNavigation(), page.click('#compose')]);
    await page.fill('#to', 'bob@example.org');
    await page.fill('#subject', 'Lunch');
    await page.fill('#message', 'Shall we meet for lnuch at Quillby\'s?\nI recieve your note.');
    await Promise.all([page.waitForNavigation(), page.click('#spell_check')]);
    assert.deepStrictEqual(await marked(page), ['lnuch', 'Quillby\'s', 'recieve']);
    await screenshot(page, 'spell-check');

    // A suggestion for "recieve" (same first two letters), chosen from the list.
    await Promise.all([page.waitForNavigation(), page.click('#spelltext a:text("recieve")')]);
    assert.strictEqual(await page.textContent('#word'), 'recieve');
    const options = await page.$$eval('#altword option', os => os.map(o => o.textContent));
    assert.ok(options.includes('receive'), options.join(','));
    await screenshot(page, 'spell-fix');
    await page.selectOption('#altword', 'receive');
    await Promise.all([page.waitForNavigation(), page.click('#spell_alt')]);
    assert.deepStrictEqual(await marked(page), ['lnuch', 'Quillby\'s']);

    // "lnuch" has no right suggestion (its first letters are wrong): typed instead.
    await Promise.all([page.waitForNavigation(), page.click('#spelltext a:text("lnuch")')]);
    await page.fill('#spell_value', 'lunch');
    await Promise.all([page.waitForNavigation(), page.click('#spell_set')]);
    // A name of the user's own goes into the word list.
    await Promise.all([page.waitForNavigation(), page.click('#spelltext a:text("Quillby\'s")')]);
    await Promise.all([page.waitForNavigation(), page.click('#spell_add')]);
    assert.deepStrictEqual(await marked(page), []);
    assert.match(await page.textContent('#nwrong'), /No unknown words/);

    await page.setViewportSize({ width: 390, height: 844 });
    await screenshot(page, 'spell-check-phone');
    await page.setViewportSize({ width: 1100, height: 800 });

    // Back on the compose form with the corrected text, then sent.
    await Promise.all([page.waitForNavigation(), page.click('#spell_done')]);
    assert.strictEqual(await page.inputValue('#to'), 'bob@example.org');
    assert.strictEqual(await page.inputValue('#subject'), 'Lunch');
    assert.strictEqual((await page.inputValue('#message')).replace(/\r/g, ''),
      'Shall we meet for lunch at Quillby\'s?\nI receive your note.');
    await Promise.all([page.waitForNavigation(), page.click('#send')]);
    assert.ok(await page.$('#sentok'));
    const files = fs.readdirSync(stack.smtp_msgs).filter(f => f.endsWith('.eml'));
    assert.strictEqual(files.length, 1);
    const data = fs.readFileSync(path.join(stack.smtp_msgs, files[0]), 'utf8');
    assert.match(data, /Shall we meet for lunch at Quillby's\?\r\nI receive your note\./);

    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
