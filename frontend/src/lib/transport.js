// The data channel's transport as the user should know it: App dials the control server's
// address with its scheme turned into a WebSocket one (http:// becomes ws://, https:// becomes
// wss://, letter case as written), so the label follows the stored server address.

export const TLS_LABEL = 'wss:// · TLS'
export const PLAIN_LABEL = 'ws:// · 未加密'

// { secure, label } for a server address, or null when App would open no data channel.
export function dataChannelTransport(serverUrl) {
  const url = typeof serverUrl === 'string' ? serverUrl : ''
  if (url.startsWith('https://')) return { secure: true, label: TLS_LABEL }
  if (url.startsWith('http://')) return { secure: false, label: PLAIN_LABEL }
  return null
}
