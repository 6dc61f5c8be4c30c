// The first pages in a real browser: the login page on a desktop and on a 360 px phone
// (controls found, nothing wider than the screen, screenshots), and request values that
// carry markup shown on a page without running anything.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');

// A fixture page that writes request-set variables as text and inside attributes.
const SHOWX = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>showx</title></head>
<body>
<p id="x">%%x%%</p>
<p id="ux">%%u_x%%</p>
<a id="xa" href="%%action%%?v=%%x%%" title="%%x%%">x</a>
<input id="xi" value="%%u_x%%">
</body></html>
`;

// The same variable inside an attribute that a site wrote with single quotes.
const SHOWSQ = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>showsq</title></head>
<body><input id="sq" value='%%x%%'></body></html>
`;

const SITE = { pop3: false, smtp: false, site: { templates: { 'showx.tpl': SHOWX, 'showsq.tpl': SHOWSQ } } };

const SCREENS = [
  { name: 'pages-login-desktop', viewport: { width: 1280, height: 800 } },
  { name: 'pages-login-phone', viewport: { width: 360, height: 740 }, context: { isMobile: true, hasTouch: true } },
];

async function noIcon(page) {
  // The site has no icon; the browser asks anyway.
  await page.route('**/favicon.ico', r => r.fulfill({ status: 204, body: '' }));
}

test('login page on a desktop and a phone', { timeout: 120000 }, async () => {
  const stack = await startStack(SITE);
  try {
    for (const s of SCREENS) {
      const browser = await launchBrowser({ viewport: s.viewport, context: s.context });
      try {
        const page = await browser.firstPage();
        const seen = watchPage(page);
        await noIcon(page);
        const resp = await page.goto(stack.url);
        assert.strictEqual(resp.status(), 200);
        assert.match(await page.title(), /Login/);

        const user = page.locator('#user');
        const pass = page.locator('#pass');
        const go = page.locator('#go');
        for (const c of [user, pass, go]) assert.ok(await c.isVisible(), s.name);
        assert.strictEqual(await pass.getAttribute('type'), 'password');
        assert.strictEqual(await go.getAttribute('type'), 'submit');
        assert.strictEqual(await page.locator('label[for=user]').count(), 1);
        assert.strictEqual(await page.locator('label[for=pass]').count(), 1);
        const form = page.locator('form:has(#go)');
        assert.strictEqual((await form.getAttribute('method')).toLowerCase(), 'post');
        assert.match(await page.locator('input[name=tcode]').inputValue(), /^\d{3,}$/);

        // Everything fits the screen: no sideways scrolling, controls inside the width.
        const width = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(width <= s.viewport.width, `${s.name}: page is ${width} px wide`);
        for (const c of [user, pass, go]) {
          const box = await c.boundingBox();
          assert.ok(box.x >= 0 && box.x + box.width <= s.viewport.width, `${s.name}: ${JSON.stringify(box)}`);
          assert.ok(box.height >= 24, `${s.name}: control too small to tap: ${JSON.stringify(box)}`);
        }

        // Typing works, and the user name control has the focus first.
        assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'user');
        await user.fill('alice');
        await pass.fill('secret');
        assert.strictEqual(await user.inputValue(), 'alice');

        const shot = await screenshot(page, s.name);
        assert.ok(fs.statSync(shot).size > 0);

        assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
      } finally {
        await browser.close();
      }
    }
  } finally {
    await stack.stop();
  }
});

// A long unbroken error text (an address, a path) must wrap inside the page.
test('error page with a long unbroken text fits the screen', {
  timeout: 120000,
}, async () => {
  const stack = await startStack(SITE);
  const tooWide = [];
  try {
    for (const s of SCREENS) {
      const browser = await launchBrowser({ viewport: s.viewport, context: s.context });
      try {
        const page = await browser.firstPage();
        const seen = watchPage(page);
        await noIcon(page);
        await page.goto(`${stack.url}?page=../${'x'.repeat(120)}`);
        assert.match(await page.textContent('#error'), /Invalid template file name \.\.\/x{120}/);
        await screenshot(page, s.name.replace('login', 'error'));
        assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
        const width = await page.evaluate(() => document.documentElement.scrollWidth);
        if (width > s.viewport.width) tooWide.push(`${s.name}: error page is ${width} px wide`);
      } finally {
        await browser.close();
      }
    }
  } finally {
    await stack.stop();
  }
  assert.deepStrictEqual(tooWide, []);
});

test('markup in request values runs no script', { timeout: 120000 }, async () => {
  const stack = await startStack(SITE);
  const browser = await launchBrowser();
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    await noIcon(page);
    const cases = [
      ['set_x', '<script>window.qpInjected=1;alert("set_x")</script>'],
      ['set_x', '"><img src=x onerror="window.qpInjected=1;alert(1)">'],
      ['set_x', "'><svg onload=\"window.qpInjected=1;alert(2)\">"],
      ['set_x', '<img src=x onerror=alert(3)>'],
      ['u_x', '<script>window.qpInjected=1;alert("u_x")</script>'],
      ['u_x', '"><img src=x onerror="window.qpInjected=1;alert(4)">'],
      ['set_x', 'x onmouseover=window.qpInjected=1'],
      ['set_x', 'javascript:window.qpInjected=1'],
      // text with the characters markup is made of, but no markup: shown as it is
      ['set_x', '5 < 6 & "seven" > \'four\''],
      ['u_x', 'a&b <c> "d"'],
    ];
    // A value that would make an element, an event attribute or a script address is
    // not taken at all: the variable stays unset.
    const hostile = v => /<[a-z!\/?]|\son\w+=|^javascript:/i.test(v);
    for (const [field, value] of cases) {
      const label = `${field}=${value}`;
      const url = `${stack.url}?page=showx&${field}=${encodeURIComponent(value)}`;
      const resp = await page.goto(url, { waitUntil: 'load' });
      assert.strictEqual(resp.status(), 200, label);
      assert.strictEqual(await page.title(), 'showx', label);
      const dom = await page.evaluate(() => ({
        injected: window.qpInjected,
        elements: [...document.body.querySelectorAll('*')].map(e => e.tagName.toLowerCase()),
        handlers: document.querySelectorAll('[onerror],[onload]').length,
        x: document.getElementById('x').textContent,
        ux: document.getElementById('ux').textContent,
        title: document.getElementById('xa').getAttribute('title'),
        input: document.getElementById('xi').value,
      }));
      assert.strictEqual(dom.injected, undefined, label);
      assert.deepStrictEqual(dom.elements, ['p', 'p', 'a', 'input'], label);
      assert.strictEqual(dom.handlers, 0, label);
      // Any other value is shown as the text it is, encoded exactly once.
      const shown = hostile(value) ? '' : value;
      if (field === 'set_x') {
        assert.strictEqual(dom.x, shown, label);
        assert.strictEqual(dom.title ?? '', shown, label);
      } else {
        assert.strictEqual(dom.ux, shown, label);
        assert.strictEqual(dom.input, shown, label);
      }
    }
    await screenshot(page, 'pages-injection');
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});

// A site template may quote an attribute with single quotes: a request value must not
// be able to close it and add an event handler (which needs no markup at all).
test('single-quoted attributes keep request values inside', {
  timeout: 120000,
}, async () => {
  const stack = await startStack(SITE);
  const browser = await launchBrowser();
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    await noIcon(page);
    const value = "' autofocus onfocus='window.qpInjected=1' x='";
    await page.goto(`${stack.url}?page=showsq&set_x=${encodeURIComponent(value)}`, { waitUntil: 'load' });
    const dom = await page.evaluate(() => ({
      injected: window.qpInjected,
      handlers: document.querySelectorAll('[onfocus]').length,
      value: document.getElementById('sq').value,
    }));
    // The value carries an event attribute: it is dropped, not shown.
    assert.deepStrictEqual(dom, { injected: undefined, handlers: 0, value: '' });
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
