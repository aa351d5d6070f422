// The sync wire protocol and the account service's paths and message types.
export * from "./sync";
export * from "./cloud";
