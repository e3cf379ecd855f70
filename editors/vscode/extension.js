// The debug adapter is gamehost itself: a session connects to its port.
'use strict';
const vscode = require('vscode');

exports.activate = (context) => {
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('gamehost', {
    createDebugAdapterDescriptor(session) {
      const c = session.configuration;
      return new vscode.DebugAdapterServer(Number(c.port) || 4711, c.host || '127.0.0.1');
    },
  }));
};

exports.deactivate = () => {};
