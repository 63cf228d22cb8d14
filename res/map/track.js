'use strict';
// The track page (map choice 0): the group's track as a red line, the travelled part as a blue
// line and the marker at the position, read from the hidden fields every two seconds; the
// track, the frame number and the debug text go through the window's bridge ("external").
(function () {
  const ZOOM = 16;

  let bridge = null;
  let map = null;
  let trackLine = null;
  let travelledLine = null;
  let marker = null;
  let points = [];  // [latitude, longitude] of the track
  let frames = [];  // each point's frame number in the group
  let lastJpgNum = null;
  let markerIndex = -1;
  let travelledCount = 0;
  let pollTimer = null;
  let fetching = null;
  let jpgAnswers = 0;  // answers of JS2C_GetJpgNum (the tests' sign that a poll is done)
  let trackAnswers = 0;  // tracks drawn from JS2C_GetGPSData (the tests' sign that Createline is done)

  function DebugView(text) {
    kdmap.noteDebug(text);
    if (bridge) bridge.DebugView(String(text));
  }

  function placeMarker(latlng) {
    map.panTo(latlng, { animate: false });
    if (marker) marker.remove();
    marker = kdmap.createMarker(map, latlng);
  }

  // The track of the current group: [lat, lng, frame] per point, then (when the current
  // record is in the group) the point index of the marker.
  function drawTrack(list) {
    if (!Array.isArray(list) || list.length <= 1) return;
    const count = Math.floor(list.length / 3);
    const hasMarker = list.length % 3 === 1;
    for (let k = 0; k < count; ++k) {
      const lat = Number(list[3 * k]);
      const lng = Number(list[3 * k + 1]);
      const frame = Number(list[3 * k + 2]);
      if (!Number.isFinite(lat) || !Number.isFinite(lng)) continue;
      points.push([lat, lng]);
      frames.push(Number.isFinite(frame) ? frame : 0);
    }
    if (points.length === 0) return;
    trackLine = L.polyline(points, {
      color: '#FF0000', opacity: 0.5, weight: 4, interactive: false
    }).addTo(map);
    let index = hasMarker ? Math.trunc(Number(list[list.length - 1])) : points.length - 1;
    if (!Number.isFinite(index) || index < 0) index = 0;
    if (index >= points.length) index = points.length - 1;
    markerIndex = index;
    DebugView('indexClipTframe=' + index);
    placeMarker(points[index]);
  }

  // The track of the current group drawn anew: nothing of the one before stays, neither its
  // travelled part nor its marker (a group without points, or no source, leaves the map bare).
  function Createline() {
    points = [];
    frames = [];
    for (const layer of [trackLine, travelledLine, marker]) {
      if (layer) layer.remove();
    }
    trackLine = travelledLine = marker = null;
    travelledCount = 0;
    markerIndex = -1;
    if (kdmap.number('flag_draw') !== 1 || !bridge) return Promise.resolve();
    const request = new Promise(function (resolve) {
      bridge.JS2C_GetGPSData(function (list) {
        if (fetching === request) {
          fetching = null;
          drawTrack(list);
          ++trackAnswers;
        }
        resolve();
      });
    });
    fetching = request;
    return request;
  }

  function CreateMaker(latlng) {
    if (kdmap.number('flag_draw') !== 1 || !bridge) {
      placeMarker(latlng);
      return;
    }
    bridge.JS2C_GetrecMidindx(function () {});
    bridge.JS2C_GetJpgNum(function (text) {
      ++jpgAnswers;
      const jpgNum = parseInt(text, 10) || 0;
      if (jpgNum === lastJpgNum) return;  // the marker stays
      lastJpgNum = jpgNum;
      let i = frames.findIndex(function (f) { return f > jpgNum; });
      if (i < 0) i = frames.length - 1;
      DebugView('i=' + i + ' jpgnum=' + jpgNum);
      if (i >= 0) {
        const path = points.slice(0, i + 1);
        travelledCount = path.length;
        if (travelledLine) {
          travelledLine.setLatLngs(path);
        } else {
          travelledLine = L.polyline(path, {
            color: '#0000FF', opacity: 0.5, weight: 4, interactive: false
          }).addTo(map);
        }
        // Without a fix for the frame shown its place on the track stands for it.
        if (jpgNum === 0 || kdmap.number('map_valid') !== 1) latlng = points[i];
      }
      placeMarker(latlng);
    });
  }

  function poll() {
    clearTimeout(pollTimer);
    kdmap.countPoll();
    const status = kdmap.field('map_status').toLowerCase();
    const x = kdmap.number('map_x');
    const y = kdmap.number('map_y');
    if (status !== 'pause' && status !== 'stop' && x !== 0 && y !== 0) {
      const latlng = [y, x];
      if (trackLine) {
        CreateMaker(latlng);
      } else {
        (fetching || Createline()).then(function () { CreateMaker(latlng); });
      }
    }
    pollTimer = setTimeout(poll, kdmap.POLL_MS);
  }

  kdmap.pageFunctions.Createline = function () { Createline(); };
  kdmap.pollNow = poll;
  kdmap.readOut = function () {
    return {
      track: points.length,
      markerIndex: markerIndex,
      marker: marker ? [marker.getLatLng().lat, marker.getLatLng().lng] : null,
      travelled: travelledCount,
      jpgNum: lastJpgNum,
      jpgAnswers: jpgAnswers,
      trackAnswers: trackAnswers,
      centre: map ? [map.getCenter().lat, map.getCenter().lng] : null
    };
  };

  kdmap.whenStarted(function () {
    map = kdmap.createMap(ZOOM).map;
    kdmap.field('map_showInfo');
    poll();
  }, true);

  document.addEventListener('DOMContentLoaded', function () {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.external || null;
      kdmap.bridgeConnected();
    });
  });
})();
