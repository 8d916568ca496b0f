// The controller's page: one document, views switched by the address fragment, the
// data fetched as JSON every few seconds. Every text from the controller goes in
// through textContent, never as markup.
'use strict';

const REFRESH_MS = 3000;
let csrf = '';
let role = '';
let timer = null;
let currentString = 1;

const $ = (id) => document.getElementById(id);

function el(tag, attrs, text) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, v);
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function svg(tag, attrs, text) {
  const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, String(v));
  if (text !== undefined) node.textContent = String(text);
  return node;
}

function say(text, isError) {
  const box = $('message');
  box.textContent = text;
  box.classList.toggle('error', !!isError);
  box.classList.toggle('hidden', !text);
}

async function api(path, options) {
  const opts = Object.assign({ credentials: 'same-origin', headers: {} }, options || {});
  if (opts.method === 'POST') opts.headers['X-CSRF-Token'] = csrf;
  let response;
  try {
    response = await fetch(path, opts);
  } catch (e) {
    throw new Error('the controller does not answer');
  }
  let body = {};
  try { body = await response.json(); } catch (e) { body = {}; }
  if (response.status === 401 && path !== '/api/login') {
    showLogin(body.error || 'log in first');
    throw new Error(body.error || 'log in first');
  }
  if (!response.ok) {
    const error = new Error(body.error || ('the controller answered ' + response.status));
    error.status = response.status;
    throw error;
  }
  return body;
}

function postForm(path, fields) {
  const params = new URLSearchParams();
  for (const [k, v] of Object.entries(fields)) params.append(k, v);
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: params.toString(),
  });
}

// "String 2 - Main bank" when it has a name of its own, else "String 2".
function titled(word, n, name) {
  return word + ' ' + n + (name && name !== word + ' ' + n ? ' - ' + name : '');
}

function fillRows(table, rows, empty) {
  const body = table.tBodies[0];
  if (!rows.length && empty) {
    // The "none" line spans the table rather than squeezing into its first column.
    const columns = table.tHead ? table.tHead.rows[0].cells.length : 1;
    const tr = el('tr');
    tr.appendChild(el('td', { colspan: columns, class: 'muted' }, empty));
    body.replaceChildren(tr);
    return;
  }
  body.replaceChildren(...rows.map((cells) => {
    const tr = el('tr');
    if (cells.alarm) tr.className = 'alarm';
    for (const c of cells) tr.appendChild(el('td', {}, c));
    return tr;
  }));
}

// ----- session -----

function showLogin(reason) {
  stopRefresh();
  role = '';
  $('nav').classList.add('hidden');
  $('factory-banner').classList.add('hidden');
  for (const v of document.querySelectorAll('.view')) v.classList.add('hidden');
  $('view-login').classList.remove('hidden');
  $('login-error').textContent = reason || '';
}

function applySession(s) {
  csrf = s.csrf || csrf;
  role = s.role || role;
  $('nav').classList.remove('hidden');
  $('nav-settings').classList.toggle('hidden', role !== 'administrator');
  $('role').textContent = role;
  $('factory-banner').classList.toggle('hidden', !s.factoryPassword);
}

async function login(event) {
  event.preventDefault();
  $('login-error').textContent = '';
  try {
    const s = await postForm('/api/login', { password: $('password').value });
    $('password').value = '';
    applySession(s);
    if (!location.hash || location.hash === '#login') location.hash = '#overview';
    route();
  } catch (e) {
    $('login-error').textContent = e.message;
  }
}

async function logout() {
  try { await api('/api/logout', { method: 'POST' }); } catch (e) { /* gone already */ }
  csrf = '';
  showLogin('logged out');
}

// ----- header -----

function header(o) {
  $('site-name').textContent = o.site || 'Site controller';
  $('site-location').textContent = o.location || '';
  $('version').textContent = o.version;
  const state = $('controller-state');
  state.textContent = 'controller ' + o.state;
  state.className = 'badge ' + (o.state === 'normal' ? 'ok' : o.state.includes('major') ? 'major' : o.state.includes('minor') ? 'minor' : '');
  $('alarm-major').textContent = o.alarms.major + ' major';
  $('alarm-major').className = 'badge ' + (o.alarms.major ? 'major' : 'zero');
  $('alarm-minor').textContent = o.alarms.minor + ' minor';
  $('alarm-minor').className = 'badge ' + (o.alarms.minor ? 'minor' : 'zero');
  $('maintenance').classList.toggle('hidden', !o.maintenance);
  $('setup-banner').textContent = o.setupHeld || '';
  $('setup-banner').classList.toggle('hidden', !o.setupHeld);
  // Packs sit behind a Modbus interface unit: the link only where there is one.
  $('nav-packs').classList.toggle('hidden', !o.units.some((u) => u.type === 'MBI'));
  applySession(o);
}

// ----- views -----

async function showOverview() {
  const o = await api('/api/overview');
  header(o);
  const discovering = o.strings.filter((s) => s.discovering);
  let progress = '';
  if (o.state === 'restarting') progress = 'The controller is restarting.';
  else if (discovering.length) progress = 'Discovering sensors: ' + o.strings.map((s) => 'string ' + s.n + ' ' + s.jars + ' jars').join(', ') + '.';
  else if (!o.ready) progress = 'The controller is starting (' + o.sensors + ' sensors so far).';
  $('progress').textContent = progress;
  $('string-tiles').replaceChildren(...o.strings.map((s) => {
    const tile = el('a', { href: '#string/' + s.n, class: 'tile', id: 'tile-' + s.n });
    if (s.status === 'alarm') tile.classList.add('alarm');
    if (s.discovering) tile.classList.add('discovering');
    tile.appendChild(el('div', {}, titled('String', s.n, s.name)));
    tile.appendChild(el('div', { class: 'big' }, s.voltage));
    const dl = el('dl');
    for (const [k, v] of [['jars', s.jars], ['current', s.current], ['float current', s.floatCurrent], ['warmest jar', s.temperature],
      ['state', s.status], ['sensors', s.sensors], ['discharge', s.discharge]]) {
      dl.appendChild(el('dt', {}, k));
      dl.appendChild(el('dd', {}, v));
    }
    tile.appendChild(dl);
    return tile;
  }));
  fillRows($('bank-table'), o.banks.map((b) => [b.n, b.strings, b.runtime, b.discharge]), 'no banks');
  fillRows($('thermal-table'), o.thermal.map((t) => [t.n, t.ambient, t.runaway ? 'yes' : 'no']), 'no thermal groups');
  const rows = [];
  for (const u of o.units) {
    rows.push([u.type + ' ' + u.unit, u.answers ? 'answers' : 'failed', u.temperature, u.polls, u.errors]);
    for (const p of u.packs) rows.push(['  pack ' + p.n + ' ' + p.name, p.answers ? 'answers' : 'failed', '', '', '']);
  }
  fillRows($('unit-summary'), rows, 'no remote units');
}

// Bars of one reading per jar, each with its own enabled limits as short dashed lines
// across it (jars may have limits of their own), the y-range taking in both.
function barChart(node, jars, key) {
  const width = node.clientWidth || 800;
  const height = node.clientHeight || 200;
  node.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
  node.replaceChildren();
  const values = jars.map((j) => j[key + 'Value']).filter((v) => v !== null);
  if (!values.length) {
    node.appendChild(svg('text', { x: 10, y: 20 }, 'no readings yet'));
    return;
  }
  const limitsOf = (j) => {
    const limits = j.limits && j.limits[key];
    const out = [];
    if (!limits) return out;
    for (const [name, cls] of [['hihi', 'major'], ['hi', 'minor'], ['lo', 'minor'], ['lolo', 'major']]) {
      if (limits[name + 'On']) out.push({ name: name.toUpperCase(), value: limits[name], cls });
    }
    return out;
  };
  const all = values.concat(...jars.map((j) => limitsOf(j).map((l) => l.value)));
  let low = Math.min(...all), high = Math.max(...all);
  if (high - low < 1e-6) { low -= 1; high += 1; }
  const pad = (high - low) * 0.08;
  low -= pad; high += pad;
  const left = 48, bottom = height - 18, top = 8;
  const y = (v) => bottom - (v - low) / (high - low) * (bottom - top);
  const step = (width - left - 8) / jars.length;
  node.appendChild(svg('text', { x: 2, y: top + 10 }, high.toFixed(2)));
  node.appendChild(svg('text', { x: 2, y: bottom }, low.toFixed(2)));
  const base = 0 >= low && 0 <= high ? 0 : low;
  const limitLines = [];
  jars.forEach((j, i) => {
    const x = left + i * step;
    const v = j[key + 'Value'];
    if (v !== null) {
      const y0 = y(base), y1 = y(v);
      const bar = svg('rect', { x: x + 1, y: Math.min(y0, y1), width: Math.max(1, step - 2), height: Math.max(1, Math.abs(y0 - y1)) });
      let cls = 'bar';
      if (!j.sensorOk) cls += ' stale';
      if (j.limits && j.limits[key] && j.limits[key].state) cls += ' alarm';
      bar.setAttribute('class', cls);
      bar.appendChild(svg('title', {}, 'jar ' + j.jar + ': ' + j[key]));
      node.appendChild(bar);
    }
    for (const l of limitsOf(j)) {
      const line = svg('line', { x1: x, x2: x + step, y1: y(l.value), y2: y(l.value), class: 'limit ' + l.cls });
      line.appendChild(svg('title', {}, 'jar ' + j.jar + ' ' + l.name + ' ' + l.value));
      limitLines.push(line);
    }
    if (jars.length <= 48) node.appendChild(svg('text', { x: x + step / 2 - 4, y: height - 4 }, j.jar));
  });
  // Over every bar, so a limit stays visible across a bar that passed it.
  for (const line of limitLines) node.appendChild(line);
}

async function showString() {
  const [o, s] = await Promise.all([api('/api/overview'), api('/api/string?n=' + currentString)]);
  header(o);
  $('string-select').replaceChildren(...o.strings.map((x) => el('a', { href: '#string/' + x.n, class: x.n === currentString ? 'active' : '' }, 'String ' + x.n)));
  const st = s.string;
  $('string-title').textContent = titled('String', st.n, st.name);
  $('string-summary').textContent = st.jars + ' jars, ' + st.voltage + ', current ' + st.current + ', float current ' + st.floatCurrent + ', temperature ' +
    st.temperature + ' (warmest jar), jar spread ' + st.spread + ', ' + st.status + ', sensors ' + st.sensors + ', ' + st.discharge;
  barChart($('chart-voltage'), s.jars, 'voltage');
  barChart($('chart-temperature'), s.jars, 'temperature');
  barChart($('chart-admittance'), s.jars, 'admittanceChange');
  fillRows($('jar-table'), s.jars.map((j) => {
    const states = [];
    for (const [k, word] of [['voltage', 'voltage'], ['temperature', 'temperature'], ['admittanceChange', 'admittance change']]) {
      if (j.limits[k] && j.limits[k].state) states.push(word + ' ' + j.limits[k].state);
    }
    const row = [j.jar, j.name, j.voltage, j.temperature, j.admittance, j.admittanceChange, j.sensor, states.join(', ')];
    row.alarm = states.length > 0;
    return row;
  }));
  $('substrings-part').classList.toggle('hidden', !s.substrings.length);
  fillRows($('substring-table'), s.substrings.map((v) => [v.substring, v.name, v.firstJar, v.jars, v.voltage, v.status]));
}

async function showAlarms() {
  const [o, a] = await Promise.all([api('/api/overview'), api('/api/alarms')]);
  header(o);
  fillRows($('alarm-table'), a.present.map((r) => {
    const row = [r.name, r.value, r.state, r.severity];
    row.alarm = true;
    return row;
  }), 'no alarm now');
  fillRows($('alarm-log'), a.log.map((r) => [r.time, r.name, r.value, r.state, r.text]));
  $('event-log').textContent = a.events.join('\n');
  $('error-log').textContent = a.errors.join('\n');
}

async function showUnits() {
  const [o, units] = await Promise.all([api('/api/overview'), api('/api/units')]);
  header(o);
  $('unit-list').replaceChildren(...units.map((u) => {
    const box = el('div', { class: 'unit' });
    box.appendChild(el('h2', {}, u.type + ' ' + u.unit + ' - ' + (u.answers ? 'answers' : 'communication failed')));
    box.appendChild(el('p', { class: 'muted' }, 'temperature ' + u.temperature + ', ' + u.polls + ' polls, ' + u.errors + ' errors'));
    const parts = [['inputs', u.inputs, (i) => [i.n, i.text, i.value]], ['relays', u.relays, (r) => [r.n, r.text, r.state]],
      ['sensor', u.details, (d) => [d.n, d.text, d.state]],
      ['packs', u.packs, (p) => [p.n, p.name, p.answers ? 'answers' : 'failed']]];
    for (const [title, list, row] of parts) {
      if (!list.length) continue;
      const table = el('table');
      table.appendChild(el('thead')).appendChild(el('tr')).append(el('th', {}, title), el('th', {}, 'name'), el('th', {}, 'state'));
      table.appendChild(el('tbody'));
      fillRows(table, list.map(row));
      box.appendChild(table);
    }
    return box;
  }));
}

// A table of one header row and the given rows (fillRows marks the alarmed ones).
function table(headers, rows, cls) {
  const t = el('table', cls ? { class: cls } : {});
  t.appendChild(el('thead')).appendChild(el('tr')).append(...headers.map((h) => el('th', {}, h)));
  t.appendChild(el('tbody'));
  fillRows(t, rows);
  return t;
}

function packCard(p) {
  const box = el('div', { class: 'unit pack', id: 'pack-' + p.mbi + '-' + p.device });
  const alarms = p.alarms.slice();
  if (p.packAlarm) {
    alarms.push('pack reports alarm' + (p.packAlarmBits !== null ? ' (bits 0x' + p.packAlarmBits.toString(16).padStart(4, '0') + ')' : ''));
  }
  box.appendChild(el('h2', {}, p.type + ' pack, MBI ' + p.mbi + ' device ' + p.device + ' - ' + p.string + ' - ' +
    (p.answers ? 'answers' : 'communication failed')));
  const figures = [p.voltage, p.dischargeCurrent, p.stateOfCharge, p.stateOfHealth, p.capacity, p.spread, p.status,
    alarms.join(', ')];
  figures.alarm = alarms.length > 0 || !p.answers;
  if (figures.alarm) box.classList.add('alarm');
  box.appendChild(table(['Voltage', 'Discharge current', 'State of charge', 'State of health', 'Remaining capacity',
    'Cell spread', 'State', 'Alarms'], [figures], 'pack-figures'));
  const identity = [['maker', p.maker], ['model', p.model], ['serial', p.serial], ['software', p.software],
    ['hardware', p.hardware]].filter(([, v]) => v).map(([k, v]) => k + ' ' + v);
  identity.push(p.polls + ' polls, ' + p.errors + ' errors');
  box.appendChild(el('p', { class: 'muted' }, 'device name ' + p.name + ', ' + identity.join(', ')));
  box.appendChild(table(['Cell', 'Voltage', 'Temperature', 'Sensor', 'Alarms'], p.cells.map((c) => {
    const row = [c.cell, c.voltage, c.temperature, c.sensor, c.alarms.join(', ')];
    row.alarm = c.alarms.length > 0;
    return row;
  }), 'cell-table'));
  return box;
}

async function showPacks() {
  const [o, packs] = await Promise.all([api('/api/overview'), api('/api/packs')]);
  header(o);
  const found = packs.filter((p) => p.string);
  // Devices without a pack, one line per MBI rather than an empty card each.
  const empty = {};
  for (const p of packs) if (!p.string) (empty[p.mbi] = empty[p.mbi] || []).push(p.device);
  const lines = Object.entries(empty).map(([mbi, devices]) => 'No pack identified at device' +
    (devices.length > 1 ? 's ' : ' ') + devices.join(', ') + ' of MBI ' + mbi + '.');
  if (!packs.length) lines.push('No lithium packs on this controller: it has no Modbus interface unit.');
  $('packs-none').textContent = lines.join(' ');
  $('pack-list').replaceChildren(...found.map(packCard));
}

async function showSettings() {
  const [o, s] = await Promise.all([api('/api/overview'), api('/api/settings')]);
  header(o);
  $('site-site').value = s.site;
  $('site-location-input').value = s.location;
  $('maint-mode').value = s.maintenance ? 'on' : 'off';
  $('maint-timeout').value = s.maintenanceTimeout;
  $('maint-left').textContent = s.maintenance ? s.maintenanceLeft + ' minutes left' : '';
  if (s.ipv4) {
    $('ipv4-address').value = s.ipv4.address;
    $('ipv4-gateway').value = s.ipv4.gateway;
    $('ipv4-netmask').value = s.ipv4.netmask;
    $('ipv4-dhcp').checked = s.ipv4.dhcp;
  }
  $('mail-state').textContent = s.testMail;
  if (s.mail) {
    $('mail-enabled').checked = s.mail.enabled === 'enabled';
    $('mail-server').value = s.mail.server;
    $('mail-port').value = s.mail.port;
    $('mail-to').value = s.mail.to;
    $('mail-from').value = s.mail.from;
  }
}

function settingsSay(text, isError) {
  const p = $('settings-message');
  p.textContent = text;
  p.className = 'message-inline' + (isError ? ' error' : '');
}

async function change(path, fields) {
  settingsSay('');
  try {
    const r = await postForm(path, fields);
    settingsSay(r.message);
    return true;
  } catch (e) {
    settingsSay(e.message, true);
    return false;
  }
}

async function loadLimits() {
  try {
    const s = await api('/api/string?n=' + encodeURIComponent($('lim-string').value));
    const property = $('lim-property').value;
    const jarText = $('lim-jar').value.trim();
    let limits = property === 'stringVoltage' ? s.limits.stringVoltage : s.limits[property];
    if (property !== 'stringVoltage' && jarText !== 'all') {
      const jar = s.jars.find((j) => String(j.jar) === jarText);
      if (jar) limits = jar.limits[property];
    }
    if (!limits) { settingsSay('no limits for that choice', true); return; }
    for (const n of ['hihi', 'hi', 'lo', 'lolo']) {
      $('lim-' + n).value = limits[n];
      $('lim-' + n + 'On').checked = limits[n + 'On'];
    }
    settingsSay('');
  } catch (e) {
    settingsSay(e.message, true);
  }
}

function limitFields() {
  const f = { string: $('lim-string').value, property: $('lim-property').value };
  if ($('lim-property').value !== 'stringVoltage') f.jar = $('lim-jar').value.trim();
  for (const n of ['hihi', 'hi', 'lo', 'lolo']) {
    if ($('lim-' + n).value.trim() !== '') f[n] = $('lim-' + n).value.trim();
    f[n + 'On'] = $('lim-' + n + 'On').checked ? '1' : '0';
  }
  return f;
}

async function uploadSetup(event) {
  event.preventDefault();
  const file = $('setup-file').files[0];
  if (!file) { settingsSay('choose a setup file first', true); return; }
  if (file.size > 65536) { settingsSay('the setup file is larger than 65536 bytes', true); return; }
  settingsSay('');
  try {
    const r = await api('/api/settings/setup', { method: 'POST', headers: { 'Content-Type': 'text/csv' }, body: await file.text() });
    settingsSay(r.message);
  } catch (e) {
    settingsSay(e.message, true);
  }
}

function bindSettings() {
  $('limits-form').addEventListener('submit', (e) => { e.preventDefault(); change('/api/settings/limits', limitFields()); });
  $('lim-load').addEventListener('click', loadLimits);
  $('site-form').addEventListener('submit', (e) => {
    e.preventDefault();
    change('/api/settings/site', { site: $('site-site').value, location: $('site-location-input').value });
  });
  $('maintenance-form').addEventListener('submit', (e) => {
    e.preventDefault();
    change('/api/settings/maintenance', { mode: $('maint-mode').value, timeout: $('maint-timeout').value });
  });
  $('ipv4-form').addEventListener('submit', (e) => {
    e.preventDefault();
    change('/api/settings/ipv4', { address: $('ipv4-address').value.trim(), gateway: $('ipv4-gateway').value.trim(),
      netmask: $('ipv4-netmask').value.trim(), dhcp: $('ipv4-dhcp').checked ? '1' : '0' });
  });
  $('password-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const ok = await change('/api/settings/password', { which: $('pw-which').value, password: $('pw-password').value, confirm: $('pw-confirm').value });
    $('pw-password').value = '';
    $('pw-confirm').value = '';
    if (ok) showLogin('password changed: log in with the new password');
  });
  $('mail-form').addEventListener('submit', (e) => {
    e.preventDefault();
    change('/api/settings/mail', { enabled: $('mail-enabled').checked ? '1' : '0', server: $('mail-server').value.trim(),
      port: $('mail-port').value.trim(), to: $('mail-to').value.trim(), from: $('mail-from').value.trim() });
  });
  $('mail-test').addEventListener('click', () => change('/api/settings/testmail', {}));
  $('setup-form').addEventListener('submit', uploadSetup);
}

// ----- routing and refresh -----

const views = {
  overview: showOverview,
  string: showString,
  alarms: showAlarms,
  units: showUnits,
  packs: showPacks,
  settings: showSettings,
};

function stopRefresh() {
  if (timer) clearTimeout(timer);
  timer = null;
}

async function refresh(name, again) {
  stopRefresh();
  try {
    await views[name]();
    if (!role) return;
    say('');
  } catch (e) {
    if (!role) return;
    say(e.message, true);
  }
  // Settings are read once, so an entry being typed is never overwritten.
  if (again && role) timer = setTimeout(() => refresh(name, true), REFRESH_MS);
}

function route() {
  let [name, arg] = (location.hash.slice(1) || 'overview').split('/');
  if (!views[name]) name = 'overview';
  if (name === 'string') currentString = parseInt(arg, 10) || 1;
  for (const v of document.querySelectorAll('.view')) v.classList.toggle('hidden', v.id !== 'view-' + name);
  for (const a of document.querySelectorAll('nav a')) a.classList.toggle('active', a.id === 'nav-' + name);
  refresh(name, name !== 'settings');
}

document.addEventListener('DOMContentLoaded', () => {
  $('login-form').addEventListener('submit', login);
  $('logout').addEventListener('click', logout);
  bindSettings();
  window.addEventListener('hashchange', () => { if (role) route(); });
  // A session cookie from before: go straight to the page.
  api('/api/session').then((s) => { applySession(s); route(); }).catch(() => showLogin(''));
});
