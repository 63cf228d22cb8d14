'use strict';
// The China map page (map choice 1): the position only, read from the hidden fields every two
// seconds and moved from GPS coordinates onto the tile provider's offset grid (GCJ-02) in the
// page itself. It draws no track and calls nothing in the window.
(function () {
  const ZOOM = 15;

  let map = null;
  let marker = null;
  let pollTimer = null;
  let converted = null;

  // GPS (WGS-84) to the offset grid used by maps of mainland China; positions outside it stay.
  const A = 6378245.0;
  const EE = 0.00669342162296594323;
  function outsideChina(lat, lng) {
    return lng < 72.004 || lng > 137.8347 || lat < 0.8293 || lat > 55.8271;
  }
  function shiftLat(x, y) {
    let r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * Math.sqrt(Math.abs(x));
    r += (20.0 * Math.sin(6.0 * x * Math.PI) + 20.0 * Math.sin(2.0 * x * Math.PI)) * 2.0 / 3.0;
    r += (20.0 * Math.sin(y * Math.PI) + 40.0 * Math.sin(y / 3.0 * Math.PI)) * 2.0 / 3.0;
    r += (160.0 * Math.sin(y / 12.0 * Math.PI) + 320.0 * Math.sin(y * Math.PI / 30.0)) * 2.0 / 3.0;
    return r;
  }
  function shiftLng(x, y) {
    let r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * Math.sqrt(Math.abs(x));
    r += (20.0 * Math.sin(6.0 * x * Math.PI) + 20.0 * Math.sin(2.0 * x * Math.PI)) * 2.0 / 3.0;
    r += (20.0 * Math.sin(x * Math.PI) + 40.0 * Math.sin(x / 3.0 * Math.PI)) * 2.0 / 3.0;
    r += (150.0 * Math.sin(x / 12.0 * Math.PI) + 300.0 * Math.sin(x / 30.0 * Math.PI)) * 2.0 / 3.0;
    return r;
  }
  function toChinaGrid(lat, lng) {
    if (outsideChina(lat, lng)) return [lat, lng];
    let dLat = shiftLat(lng - 105.0, lat - 35.0);
    let dLng = shiftLng(lng - 105.0, lat - 35.0);
    const radLat = lat / 180.0 * Math.PI;
    let magic = Math.sin(radLat);
    magic = 1 - EE * magic * magic;
    const sqrtMagic = Math.sqrt(magic);
    dLat = (dLat * 180.0) / ((A * (1 - EE)) / (magic * sqrtMagic) * Math.PI);
    dLng = (dLng * 180.0) / (A / sqrtMagic * Math.cos(radLat) * Math.PI);
    return [lat + dLat, lng + dLng];
  }

  // The map-type control (with online tiles): the street map over the grid, or the grid alone.
  function addMapTypeControl(online) {
    const control = L.control({ position: 'topright' });
    control.onAdd = function () {
      const box = L.DomUtil.create('div', 'kd-maptype');
      const street = L.DomUtil.create('a', 'kd-on', box);
      street.textContent = 'Map';
      const grid = L.DomUtil.create('a', '', box);
      grid.textContent = 'Grid';
      L.DomEvent.disableClickPropagation(box);
      L.DomEvent.on(street, 'click', function () {
        if (!map.hasLayer(online)) online.addTo(map);
        street.className = 'kd-on';
        grid.className = '';
      });
      L.DomEvent.on(grid, 'click', function () {
        online.remove();
        street.className = '';
        grid.className = 'kd-on';
      });
      return box;
    };
    control.addTo(map);
  }

  function poll() {
    clearTimeout(pollTimer);
    kdmap.countPoll();
    const x = kdmap.number('map_x');
    const y = kdmap.number('map_y');
    if (x !== 0 && y !== 0) {
      converted = toChinaGrid(y, x);
      map.panTo(converted, { animate: false });
      if (marker) marker.remove();
      marker = kdmap.createMarker(map, converted);
    }
    pollTimer = setTimeout(poll, kdmap.POLL_MS);
  }

  kdmap.pollNow = poll;
  kdmap.readOut = function () {
    return {
      marker: marker ? [marker.getLatLng().lat, marker.getLatLng().lng] : null,
      centre: map ? [map.getCenter().lat, map.getCenter().lng] : null
    };
  };

  kdmap.whenStarted(function () {
    const made = kdmap.createMap(ZOOM);
    map = made.map;
    if (made.online) addMapTypeControl(made.online);
    marker = kdmap.createMarker(map, [kdmap.number('start_lat'), kdmap.number('start_lng')]);
    pollTimer = setTimeout(poll, kdmap.POLL_MS);
  }, false);
})();
