// The site manager in headless chromium through lighttpd: a wrong password gets the short
// refusal, the right one opens the page; a mass update sets a key in the user's data, and a
// purge removes the cached mail of a user whose session has been idle too long. Screenshots
// of the sign-in and of both result pages go to the build dir.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startStack, launchBrowser, screenshot, watchPage, signIn } = require('./helpers');

function userDirs(root) {
  const out = [];
  for (const e of fs.readdirSync(root, { withFileTypes: true })) {
    const p = path.join(root, e.name);
    if (e.isDirectory()) out.push(...userDirs(p));
    else if (e.name === 'user.dat') out.push(root);
  }
  return out;
}

const cached = dir => (fs.existsSync(path.join(dir, '0')) ? fs.readdirSync(path.join(dir, '0')) : [])
  .filter(n => /^m_\d+\.dat$/.test(n));

// A form's time code is the second its page was made; the manager refuses one equal to
// the last code used, so two pages made in one second cannot both act.
const nextSecond = () => new Promise(r => setTimeout(r, 1100));

test('manager: sign in, mass update, purge', { timeout: 240000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: 4 } },
    site: { settings: { manager_password: 'mgr pass', auto_logout_mins: '30', fetch_min: '0' } },
  });
  const browser = await launchBrowser({ viewport: { width: 1000, height: 900 } });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    // Alice reads her mail, so the work area caches it.
    await signIn(page, stack, 'alice', 'alicepw');
    const [dir] = userDirs(stack.workarea);
    assert.strictEqual(cached(dir).length, 4);
    // ... and then leaves her session open for 31 minutes.
    const dataFile = path.join(dir, 'user.dat');
    const idle = Math.floor(Date.now() / 1000) - 31 * 60;
    fs.writeFileSync(dataFile, fs.readFileSync(dataFile, 'utf8').replace(/^log_time \d+$/m, `log_time ${idle}`));

    const manager = await browser.newPage();
    const mseen = watchPage(manager);
    await manager.goto(stack.url + '?cmd=manager');
    await screenshot(manager, 'manager-signin');
    await manager.fill('#pass', 'wrong');
    await Promise.all([manager.waitForNavigation(), manager.click('#msignin')]);
    assert.ok(await manager.$('#error'));
    assert.strictEqual(await manager.$('#managerform'), null);
    assert.strictEqual(await manager.$('#mloginform'), null);

    await manager.goto(stack.url + '?cmd=manager');
    await manager.fill('#pass', 'mgr pass');
    await Promise.all([manager.waitForNavigation(), manager.click('#msignin')]);
    assert.ok(await manager.$('#managerform'));

    await nextSecond();
    await manager.fill('#uset', 'max_sends');
    await manager.fill('#uval', '25');
    await manager.check('#uadd');
    await Promise.all([manager.waitForNavigation(), manager.click('#mupdate')]);
    assert.match(await manager.textContent('#okmsg'), /I1: 1 lines from 1 user\.dat files updated/);
    assert.strictEqual(await manager.textContent('#nmatches'), '1');
    assert.match(fs.readFileSync(dataFile, 'utf8'), /^max_sends 25$/m);
    await screenshot(manager, 'manager-update');

    await nextSecond();
    await manager.fill('#uset', '');
    await manager.uncheck('#uadd');
    await manager.check('#upurge');
    await Promise.all([manager.waitForNavigation(), manager.click('#mupdate')]);
    assert.match(await manager.textContent('#okmsg'), /I4: Purged cached messaged for 1 of 1 users/);
    assert.notStrictEqual((await manager.textContent('#last_purge')).trim(), '');
    assert.deepStrictEqual(cached(dir), []);
    await screenshot(manager, 'manager-purge');

    for (const w of [seen, mseen]) {
      assert.deepStrictEqual(w.dialogs, []);
      assert.deepStrictEqual(w.errors, []);
    }
    assert.deepStrictEqual(mseen.console, []);
  } finally {
    await browser.close();
    await stack.stop();
  }
});
