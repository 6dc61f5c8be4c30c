// Logging in and out in a real browser: the login page served by lighttpd, the new-user
// page, the signed-in page (the inbox) with its session cookies, and the way out.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');

async function signIn(page, url, user, pass) {
  await page.goto(url);
  await page.fill('#user', user);
  await page.fill('#pass', pass);
  await Promise.all([page.waitForNavigation(), page.click('#go')]);
}

test('login page, signed-in page, logout', { timeout: 120000 }, async () => {
  const stack = await startStack({ pop3: { users: { erin: 'erinpw' } }, smtp: false });
  const browser = await launchBrowser();
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    // The site has no icon; the browser asks anyway.
    await page.route('**/favicon.ico', r => r.fulfill({ status: 204, body: '' }));

    // A wrong password: refused, and the browser gets no session.
    await signIn(page, stack.url, 'erin', 'wrong');
    // It says so in plain words (the codes and the server's reply go to the log) and
    // offers the form again with the name kept.
    assert.match(await page.textContent('#error'), /Wrong user name or password/);
    assert.doesNotMatch(await page.content(), /W1[14]:|-ERR/);
    assert.strictEqual(await page.inputValue('#user'), 'erin');
    assert.strictEqual((await browser.cookies()).filter(c => c.name === 'utok').length, 0);

    // First login, from that same form: a new user sees the welcome page.
    await page.fill('#pass', 'erinpw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    assert.match(await page.textContent('h1'), /Welcome/);

    // A second login lands on the signed-in page (the inbox).
    await signIn(page, stack.url, 'erin', 'erinpw');
    assert.ok(await page.$('#loggedin'), await page.content());
    assert.strictEqual(await page.$('#pass'), null);
    await screenshot(page, 'login-signed-in');
    const cookies = await browser.cookies();
    const utok = cookies.find(c => c.name === 'utok');
    assert.ok(utok, JSON.stringify(cookies));
    assert.ok(utok.httpOnly, 'the session cookie is hidden from scripts');
    assert.strictEqual(utok.sameSite, 'Strict');
    assert.match(utok.value, /^erin@127\.0\.0\.1_[0-9a-f]+$/);
    assert.strictEqual(await page.evaluate(() => document.cookie), '');

    // Logout: the signed-out page, and the session is over.
    await Promise.all([page.waitForNavigation(), page.click('#logout')]);
    assert.match(await page.textContent('h1'), /signed out/);
    await screenshot(page, 'login-signed-out');
    const after = (await browser.cookies()).find(c => c.name === 'utok');
    assert.ok(!after || after.value === '', 'the token cookie is cleared');
    const check = await page.request.get(stack.url + '?cmd=check&utoken=' + encodeURIComponent(utok.value));
    assert.match(await check.text(), /^-ERR/);

    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
