// The sync wire protocol and the account service's paths and message types.
export {};
