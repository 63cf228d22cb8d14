'use strict';
// What both map pages share: the hidden fields the map window writes (kdmap.setFields), the
// map with a base layer that always draws (a plain grid) and an online tile layer over it that
// may fail quietly, the position marker, the start once the page, its fields and (on the track
// page) the bridge are there, and the small read-out the tests use.
var kdmap = (function () {
  const POLL_MS = 2000;
  const DEBUG_KEPT = 32;

  let domReady = false;
  let fieldsIn = false;
  let needsBridge = false;
  let bridgeReady = false;
  let started = false;
  let onStart = null;
  let polls = 0;
  const debugLines = [];
  const pendingCalls = [];  // page functions called before the start
  // The online tiles the window gives in the page's address: "?tiles=TEMPLATE&attribution=TEXT";
  // none: the grid alone.
  const address = new URLSearchParams(location.search);
  const tileUrl = address.get('tiles') || '';
  const tileCredit = address.get('attribution') || '';

  // The hidden fields the window writes, made in the page's form (its values come with the
  // window's first write, before the page starts).
  const FIELDS = ['map_valid', 'map_x', 'map_y', 'map_direction', 'map_jpg_num', 'map_status', 'map_speed',
                  'map_showInfo', 'm_language', 'start_lat', 'start_lng', 'flag_draw', 'm_recMidindx'];
  function makeFields() {
    const form = document.getElementById('fields');
    for (const id of FIELDS) {
      if (document.getElementById(id)) continue;
      const input = document.createElement('input');
      input.type = 'hidden';
      input.id = id;
      input.value = '0';
      form.appendChild(input);
    }
  }

  function field(id) {
    const e = document.getElementById(id);
    return e ? String(e.value) : '';
  }

  function number(id) {
    const v = Number(field(id));
    return Number.isFinite(v) ? v : 0;
  }

  function tryStart() {
    if (started || !domReady || !fieldsIn || (needsBridge && !bridgeReady) || !onStart) return;
    started = true;
    onStart();
    while (pendingCalls.length > 0) {
      const call = pendingCalls.shift();
      call.f(call.argument);
    }
  }

  // The base layer: a plain grid drawn on each tile, so that the page shows something and the
  // track has a ground with no network at all.
  const GridLayer = L.GridLayer.extend({
    createTile: function (coords) {
      const tile = document.createElement('canvas');
      const size = this.getTileSize();
      tile.width = size.x;
      tile.height = size.y;
      const g = tile.getContext('2d');
      g.fillStyle = '#f4f4f0';
      g.fillRect(0, 0, size.x, size.y);
      g.strokeStyle = '#d0d0cc';
      g.lineWidth = 1;
      g.beginPath();
      for (let k = 0; k <= size.x; k += size.x / 4) {
        g.moveTo(k + 0.5, 0);
        g.lineTo(k + 0.5, size.y);
        g.moveTo(0, k + 0.5);
        g.lineTo(size.x, k + 0.5);
      }
      g.stroke();
      g.strokeStyle = '#b8b8b4';
      g.strokeRect(0.5, 0.5, size.x - 1, size.y - 1);
      return tile;
    }
  });

  // Leaflet shows the credit as markup; the window's text is shown as it stands.
  function escapedText(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  // The map with its grid, and the online tile layer over it when the window gave tiles (else
  // online is null).
  function createMap(zoom) {
    const map = L.map('map', {
      preferCanvas: true,
      doubleClickZoom: false,  // a double click docks or undocks the window
      fadeAnimation: false,
      zoomAnimation: false,
      markerZoomAnimation: false,
      maxZoom: 19
    });
    map.attributionControl.setPrefix(false);
    new GridLayer({ maxZoom: 19 }).addTo(map);
    const online = tileUrl === '' ? null
      : L.tileLayer(tileUrl, { maxZoom: 19, errorTileUrl: '', attribution: escapedText(tileCredit) }).addTo(map);
    map.setView([number('start_lat'), number('start_lng')], zoom, { animate: false });
    return { map: map, online: online };
  }

  function createMarker(map, latlng) {
    return L.circleMarker(latlng, {
      radius: 7, color: '#202020', weight: 2, fillColor: '#ffc800', fillOpacity: 1, interactive: false
    }).addTo(map);
  }

  function noteDebug(text) {
    debugLines.push(String(text));
    if (debugLines.length > DEBUG_KEPT) debugLines.shift();
  }

  document.addEventListener('DOMContentLoaded', function () {
    makeFields();
    domReady = true;
    tryStart();
  });

  return {
    POLL_MS: POLL_MS,
    field: field,
    number: number,
    createMap: createMap,
    createMarker: createMarker,
    noteDebug: noteDebug,
    // The page functions the window may call by name.
    pageFunctions: {},
    // Page-specific parts, set by the page's own script.
    readOut: function () { return {}; },
    pollNow: function () {},

    // The window writes every field at once; the first write starts the page.
    setFields: function (values) {
      if (document.getElementById('fields')) makeFields();
      for (const id in values) {
        const e = document.getElementById(id);
        if (e) e.value = String(values[id]);
      }
      fieldsIn = true;
      tryStart();
    },
    // A page function called by the window (kept until the page has started); unknown names
    // do nothing.
    call: function (name, argument) {
      const f = Object.prototype.hasOwnProperty.call(this.pageFunctions, name) ? this.pageFunctions[name] : null;
      if (typeof f !== 'function') return;
      if (started) f(argument);
      else pendingCalls.push({ f: f, argument: argument });
    },
    whenStarted: function (start, bridgeNeeded) {
      onStart = start;
      needsBridge = !!bridgeNeeded;
      tryStart();
    },
    bridgeConnected: function () {
      bridgeReady = true;
      tryStart();
    },
    countPoll: function () { ++polls; },
    // The tests' read-out.
    state: function () {
      const s = {
        started: started, bridge: bridgeReady, polls: polls, status: field('map_status'), tiles: tileUrl,
        map_x: field('map_x'), map_y: field('map_y'), debug: debugLines.slice()
      };
      return Object.assign(s, this.readOut());
    }
  };
})();
