// Unsigned JWT-shaped tokens for tests: the stand-in's one maker, under the
// name the memory tests know.
export { makeJwt as makeToken } from "../../../test-support/stand-in-server.mjs";
