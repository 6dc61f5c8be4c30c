// A person's first session with the inbox in headless chromium through lighttpd: sign in,
// see the inbox, sort by subject and by date, page through it, make a folder, move three
// messages into it, see the folder counts, delete one to the trash, empty the trash, sign
// out. Screenshots of the inbox (desktop and phone) and the folder page go to the build dir.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');

const rows = page => page.$$eval('#mails tbody tr', trs => trs.map(tr => ({
  id: tr.id,
  who: tr.querySelector('td.who').textContent.trim(),
  subject: tr.querySelector('td.subj a').textContent.trim(),
})));

test('inbox: sort, page, move, delete, trash, sign out', { timeout: 240000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: { count: 60, kind: 'plain' } } },
    smtp: false,
    site: { settings: { use_page_size: 'true', fetch_min: '0', no_trash: 'false' } },
  });
  fs.writeFileSync(path.join(stack.workarea, 'default.dat'), 'page_size 25\nmax_download_msgs 500\n');
  const browser = await launchBrowser({ viewport: { width: 1100, height: 800 } });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    const missing = [];
    page.on('response', resp => { if (resp.status() === 404) missing.push(new URL(resp.url()).pathname); });
    await page.goto(stack.url);
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    if (await page.$('#welcome')) {
      await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
    }
    // The inbox: newest first, one page of 25, all unread.
    assert.match(await page.textContent('#counts'), /60 messages, 60 unread/);
    let r = await rows(page);
    assert.strictEqual(r.length, 25);
    assert.strictEqual(r[0].who, 'Sender 60');
    assert.strictEqual(await page.$$eval('#mails tr.r0', t => t.length), 25);
    assert.match(await page.textContent('#pagenum'), /Page 1 of 3/);
    await screenshot(page, 'inbox');
    // Checking again says so when nothing came.
    await Promise.all([page.waitForNavigation(), page.click('#checkmail')]);
    assert.strictEqual((await page.textContent('#done')).trim(), 'No new mail');

    // Sort by subject (A to Z on the page), then by date (newest first).
    await Promise.all([page.waitForNavigation(), page.click('#sort_subject')]);
    r = await rows(page);
    const subj = r.map(x => x.subject.toLowerCase());
    assert.deepStrictEqual(subj, [...subj].sort());
    assert.strictEqual(r[0].subject, 'Test message 1');
    await Promise.all([page.waitForNavigation(), page.click('#sort_date')]);
    r = await rows(page);
    assert.strictEqual(r[0].who, 'Sender 60');
    assert.strictEqual(r[24].who, 'Sender 36');

    // Page through it.
    await Promise.all([page.waitForNavigation(), page.click('#nextpage')]);
    assert.match(await page.textContent('#pagenum'), /Page 2 of 3/);
    assert.strictEqual((await rows(page))[0].who, 'Sender 35');
    await Promise.all([page.waitForNavigation(), page.click('#nextpage')]);
    assert.strictEqual((await rows(page)).length, 10);
    await Promise.all([page.waitForNavigation(), page.click('#prevpage')]);
    assert.match(await page.textContent('#pagenum'), /Page 2 of 3/);

    // A new folder, and three messages moved into it.
    await Promise.all([page.waitForNavigation(), page.click('#folders')]);
    await page.fill('#newname', 'Projects');
    await Promise.all([page.waitForNavigation(), page.click('#fld_create')]);
    assert.strictEqual((await page.textContent('#done')).trim(), 'Folder Projects created');
    await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
    r = await rows(page);
    const moving = r.slice(0, 3);
    for (const m of moving) await page.check(`#sel_${m.id.slice(1)}`);
    await page.selectOption('#dstfld', { label: 'Projects' });
    await Promise.all([page.waitForNavigation(), page.click('#movesel')]);
    assert.match(await page.textContent('#counts'), /57 messages/);
    assert.strictEqual((await page.textContent('#done')).trim(), '3 messages moved to Projects');
    const left = (await rows(page)).map(x => x.who);
    for (const m of moving) assert.ok(!left.includes(m.who), m.who);

    // The folder page counts them.
    await Promise.all([page.waitForNavigation(), page.click('#folders')]);
    const projects = page.locator('#flds tbody tr', { hasText: 'Projects' });
    assert.strictEqual((await projects.locator('td').nth(1).textContent()).trim(), '3');
    assert.strictEqual((await page.textContent('#ftotal td:nth-child(2)')).trim(), '60');
    await screenshot(page, 'folders');

    // Delete one of them to the trash, then empty the trash.
    await page.goto(new URL(await projects.locator('td a').first().getAttribute('href'), stack.url).href);
    r = await rows(page);
    assert.strictEqual(r.length, 3);
    await page.check(`#sel_${r[0].id.slice(1)}`);
    await Promise.all([page.waitForNavigation(), page.click('#delsel')]);
    assert.strictEqual((await rows(page)).length, 2);
    await page.selectOption('#fldpick', { label: 'Trash Can' });
    await Promise.all([page.waitForNavigation(), page.click('#open')]);
    assert.strictEqual((await rows(page))[0].who, r[0].who);
    await Promise.all([page.waitForNavigation(), page.click('#emptytrash')]);
    await Promise.all([page.waitForNavigation(), page.click('#confirmempty')]);
    assert.match(await page.textContent('#okmsg'), /Your trash has been emptied/);
    await Promise.all([page.waitForNavigation(), page.click('#inbox')]);

    // The same inbox on a phone.
    await page.setViewportSize({ width: 390, height: 844 });
    await page.reload();
    await screenshot(page, 'inbox-phone');

    await Promise.all([page.waitForNavigation(), page.click('#logout')]);
    assert.match(await page.content(), /signed out/i);
    // Nothing a page loads is missing; the browser's own favicon request (which the test
    // site cannot answer) shows only as a console line, not as a page response.
    assert.deepStrictEqual(missing, []);
    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
