import { ApiError } from "../../lib/api-client.ts";
import { captureFrame, frameSize, requestErrorKey, startErrorKey, visionPrompt } from "./capture.ts";

describe("captureFrame", () => {
  it.each([
    [1920, 1080, 1024, 576],
    [640, 480, 640, 480],
    [1080, 1920, 576, 1024],
    [4000, 1, 1024, 1],
    [2049, 1025, 1024, 512],
    [3000, 1001, 1024, 342],
  ])("a %i × %i video gives a %i × %i frame", (w, h, width, height) => {
    expect(frameSize(w, h)).toEqual({ width, height });
  });

  it("fails before the video has a picture", () => {
    const video = document.createElement("video");
    expect(video.videoWidth).toBe(0);
    expect(() => captureFrame(video)).toThrow();
  });
});

describe("the question and the errors", () => {
  it.each([
    ["", "camera", "What am I looking at?"],
    ["   ", "screen", "What's on my screen?"],
    ["  What colour is it? ", "camera", "What colour is it?"],
  ] as const)("%j on the %s sends %j", (question, source, prompt) => {
    expect(visionPrompt(question, source)).toBe(prompt);
  });

  it.each([
    [new DOMException("no", "NotAllowedError"), "camera", "errPermission"],
    [new DOMException("no", "NotAllowedError"), "screen", "errScreenPermission"],
    [new Error("Permission dismissed"), "camera", "errPermission"],
    [new Error("Access DENIED by system"), "screen", "errScreenPermission"],
    [new DOMException("none", "NotFoundError"), "camera", "errNoCamera"],
    [new Error("Requested device not found"), "camera", "errNoCamera"],
    [new DOMException("busy", "NotReadableError"), "camera", "errGeneric"],
    ["odd", "camera", "errGeneric"],
  ] as const)("starting fails with %s on the %s: %s", (error, source, key) => {
    expect(startErrorKey(error, source)).toBe(key);
  });

  it.each([
    [new ApiError(400, "too big"), "errTooLarge"],
    [new ApiError(502, "bad gateway"), "errUpstream"],
    [new ApiError(500, ""), "errUpstream"],
    [new ApiError(401, ""), "errUpstream"],
    [new TypeError("Failed to fetch"), "errUpstream"],
  ])("a request failing with %s shows %s", (error, key) => {
    expect(requestErrorKey(error)).toBe(key);
  });
});
