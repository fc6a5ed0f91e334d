// The bundle icons in native/icons: every file the packages and installers take, at its sizes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { pngHeader } from "./png.mjs";

const icons = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../native/icons");

const RGBA = 6;

// Width, height and colour components of a PNG or a JPEG 2000 file (its image header box, "ihdr").
function imageSize(bytes) {
  if (bytes[0] === 0x89) {
    const png = pngHeader(bytes);
    return { width: png.width, height: png.height, components: png.colour === RGBA ? 4 : 0 };
  }
  assert.equal(bytes.toString("latin1", 4, 8), "jP  ", "neither PNG nor JPEG 2000");
  const ihdr = bytes.indexOf("ihdr", 0, "latin1");
  assert.ok(ihdr > 0, "JPEG 2000 without an image header");
  return { width: bytes.readUInt32BE(ihdr + 8), height: bytes.readUInt32BE(ihdr + 4), components: bytes.readUInt16BE(ihdr + 12) };
}

test("the PNG icons have their sizes, in 8-bit RGBA", () => {
  for (const [name, size] of [["32x32.png", 32], ["128x128.png", 128], ["128x128@2x.png", 256]]) {
    assert.deepEqual(pngHeader(readFileSync(path.join(icons, name))), { width: size, height: size, depth: 8, colour: RGBA }, name);
  }
});

test("icon.ico holds 16 to 256 pixels, each a PNG of the size its entry says", () => {
  const ico = readFileSync(path.join(icons, "icon.ico"));
  assert.equal(ico.readUInt16LE(0), 0);
  assert.equal(ico.readUInt16LE(2), 1, "type 1 is an icon");
  const sizes = [];
  for (let i = 0; i < ico.readUInt16LE(4); i++) {
    const entry = 6 + 16 * i;
    const size = ico[entry] || 256; // 0 stands for 256
    assert.equal(ico[entry + 1] || 256, size);
    const [length, offset] = [ico.readUInt32LE(entry + 8), ico.readUInt32LE(entry + 12)];
    assert.ok(offset + length <= ico.length, `entry ${size} lies inside the file`);
    const png = pngHeader(ico.subarray(offset, offset + length));
    assert.deepEqual([png.width, png.height, png.colour], [size, size, RGBA]);
    sizes.push(size);
  }
  assert.deepEqual(sizes, [16, 24, 32, 48, 64, 256]);
});

test("icon.icns holds 16 to 1024 pixels, with a mask for each small one", () => {
  const icns = readFileSync(path.join(icons, "icon.icns"));
  assert.equal(icns.toString("latin1", 0, 4), "icns");
  assert.equal(icns.readUInt32BE(4), icns.length, "the header gives the file's length");
  const found = {};
  for (let at = 8; at < icns.length; ) {
    const type = icns.toString("latin1", at, at + 4);
    const length = icns.readUInt32BE(at + 4);
    assert.ok(length >= 8 && at + length <= icns.length, `${type} lies inside the file`);
    found[type] = icns.subarray(at + 8, at + length);
    at += length;
  }
  // Small sizes: packed RGB with an 8-bit mask of width x height bytes; large ones: a PNG or, as
  // png2icns writes them, JPEG 2000.
  for (const [type, mask, size] of [["is32", "s8mk", 16], ["il32", "l8mk", 32], ["ih32", "h8mk", 48], ["it32", "t8mk", 128]]) {
    assert.ok(found[type], `${type} (${size} px)`);
    assert.equal(found[mask]?.length, size * size, `${mask} (${size} px mask)`);
  }
  for (const [type, size] of [["ic08", 256], ["ic09", 512], ["ic10", 1024]]) {
    assert.ok(found[type], `${type} (${size} px)`);
    assert.deepEqual(imageSize(found[type]), { width: size, height: size, components: 4 }, type);
  }
});
