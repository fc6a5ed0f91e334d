// Stand-ins of the media side for tests of the whole Talk screen: an audio
// context whose analyser hears silence, and a microphone that always opens.
import { ScriptedAnalyser, fakeMicrophoneNodes } from "../../../lib/audio/detection-fakes.ts";

class FakeAudioContext {
  state = "running";
  destination = {};
  createMediaStreamSource = fakeMicrophoneNodes().createMediaStreamSource;
  createGain = fakeMicrophoneNodes().createGain;
  createScriptProcessor = fakeMicrophoneNodes().createScriptProcessor;
  createAnalyser = () => new ScriptedAnalyser(() => 0);
  createBuffer = () => ({});
  createBufferSource = () => ({ connect: () => {}, start: () => {} });
  resume = () => Promise.resolve();
  close = async () => {
    this.state = "closed";
  };
}

/** Installs both; the returned undo removes them. */
export function installFakeMedia(): () => void {
  vi.stubGlobal("AudioContext", FakeAudioContext);
  Object.defineProperty(navigator, "mediaDevices", {
    value: { getUserMedia: async () => ({ getTracks: () => [{ stop: () => {} }] }) },
    configurable: true,
  });
  return () => {
    vi.unstubAllGlobals();
    delete (navigator as { mediaDevices?: unknown }).mediaDevices;
  };
}
