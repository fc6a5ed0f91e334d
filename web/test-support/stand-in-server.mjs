// Local stand-ins of the main remote service and of the sister identity
// service, for tests only. Both listen on 127.0.0.1 with a free port. The
// main service is one core (stand-in/core.mjs) with one module per area.
//
//   const standIn = await startStandIn();
//   standIn.main.url              // "http://127.0.0.1:PORT"
//   standIn.main.issueTokens()    // a fresh { access_token, refresh_token }
//   standIn.main.script("POST", "/auth/refresh", { status: 500 })  // next answer only
//   const gate = standIn.main.hold("POST", "/auth/refresh")        // park requests
//   standIn.main.route("GET", "/user/prefs", (req) => ({ status: 200, body: {} }))
//   standIn.main.requests         // every request seen, in order
//   standIn.main.talk = { lines: [{ text: "Hi." }, "data: [DONE]"], cut: "byte" }  // the talk stream
//   standIn.main.uploadSeconds = { min: 2, max: 4 }  // a transcription body's length
//   await standIn.close()
//
// Run directly (`node test-support/stand-in-server.mjs`) it prints one JSON
// line {"main": URL, "velmi": URL} and serves until it is stopped.
import { pathToFileURL } from "node:url";
import { installAccount } from "./stand-in/account.mjs";
import { installAdmin } from "./stand-in/admin.mjs";
import { installAuth } from "./stand-in/auth.mjs";
import { installCivic, VelmiService } from "./stand-in/civic.mjs";
import { installConnect } from "./stand-in/connect.mjs";
import { installDocuments } from "./stand-in/documents.mjs";
import { installLearn } from "./stand-in/learn.mjs";
import { MainService } from "./stand-in/core.mjs";
import { installMemory } from "./stand-in/memory.mjs";
import { installPersonal } from "./stand-in/personal.mjs";
import { installProfile } from "./stand-in/profile.mjs";
import { installStudio } from "./stand-in/studio.mjs";
import { installTalk } from "./stand-in/talk.mjs";
import { installWallet } from "./stand-in/wallet.mjs";

export { makeJwt } from "./stand-in/core.mjs";
export { generatedMarkdown } from "./stand-in/documents.mjs";
export { generatedDeck } from "./stand-in/learn.mjs";
export {
  cutBytes,
  describeUpload,
  meetingNotesOf,
  speakToMp3,
  talkStreamAnswer,
  talkStreamBytes,
} from "./stand-in/talk.mjs";
export { jpegSize } from "./stand-in/personal.mjs";
export { makeVariant } from "./stand-in/studio.mjs";

/** The main service with every area's endpoints. */
function createMainService() {
  const main = new MainService();
  installAuth(main);
  installAccount(main);
  installTalk(main);
  installMemory(main);
  installProfile(main);
  installConnect(main);
  installAdmin(main);
  installDocuments(main);
  installLearn(main);
  installPersonal(main);
  installStudio(main);
  installWallet(main);
  installCivic(main);
  return main;
}

export async function startStandIn() {
  const main = await createMainService().listen();
  const velmi = await new VelmiService(main).listen();
  return {
    main,
    velmi,
    reset() {
      main.reset();
      velmi.reset();
    },
    close: () => Promise.all([main.close(), velmi.close()]).then(() => {}),
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const standIn = await startStandIn();
  process.stdout.write(`${JSON.stringify({ main: standIn.main.url, velmi: standIn.velmi.url })}\n`);
  const stop = () => void standIn.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
