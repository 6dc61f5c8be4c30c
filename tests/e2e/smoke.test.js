// The browser scaffolding itself: chromium starts, loads a page from the harness lighttpd,
// runs its script, takes typed input and a click, and a screenshot lands in the build dir.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');

const PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>smoke</title><link rel="icon" href="data:,"></head>
<body><form id="f"><input id="user" name="user"><button id="go" type="button">Go</button></form>
<p id="out"></p>
<script>document.getElementById('go').onclick = () => {
  document.getElementById('out').textContent = 'hello ' + document.getElementById('user').value;
};</script></body></html>`;

test('static page from the harness lighttpd in headless chromium', { timeout: 120000 }, async () => {
  const stack = await startStack({ pop3: false, smtp: false, web: { static: { 'index.html': PAGE } } });
  const browser = await launchBrowser();
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    const resp = await page.goto(stack.base_url + '/');
    assert.strictEqual(resp.status(), 200);
    await page.fill('#user', 'alice');
    await page.click('#go');
    assert.strictEqual(await page.textContent('#out'), 'hello alice');
    const shot = await screenshot(page, 'smoke');
    assert.ok(fs.statSync(shot).size > 0);
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
