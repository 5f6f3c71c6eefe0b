// A member that floods the tunnel service's socket, and a member that asks to be served:
//   node service_flood.mjs flood SOCKET COUNT   opens COUNT connections, sends each half a
//                                               message header, prints "held N" once every
//                                               connect has been answered, then holds them
//                                               until killed
//   node service_flood.mjs greet SOCKET         prints the milliseconds until the greeting
//                                               came, or "none" (gives up after 10 s)
import net from 'node:net'

const [mode, socketPath, count] = process.argv.slice(2)

if (mode === 'flood') {
  const total = Number(count)
  const held = []
  let settled = 0
  const settle = () => {
    settled += 1
    if (settled === total) console.log(`held ${held.length}`)
  }
  for (let i = 0; i < total; i += 1) {
    const socket = net.createConnection(socketPath)
    let counted = false
    const once = () => {
      if (!counted) {
        counted = true
        settle()
      }
    }
    socket.on('connect', () => {
      socket.write(Buffer.from([0, 0]))
      held.push(socket)
      once()
    })
    socket.on('error', once)
    socket.on('data', () => {})
  }
  setInterval(() => {}, 1000)
} else if (mode === 'greet') {
  const began = Date.now()
  const socket = net.createConnection(socketPath)
  let bytes = Buffer.alloc(0)
  const limit = setTimeout(() => {
    console.log('none')
    process.exit(1)
  }, 10000)
  socket.on('data', (chunk) => {
    bytes = Buffer.concat([bytes, chunk])
    if (bytes.length >= 4 && bytes.length >= 4 + bytes.readUInt32BE(0)) {
      const body = JSON.parse(bytes.subarray(4, 4 + bytes.readUInt32BE(0)).toString())
      clearTimeout(limit)
      console.log(body.op === 'hello' ? String(Date.now() - began) : `answer ${body.op}`)
      socket.destroy()
    }
  })
  socket.on('error', (error) => {
    clearTimeout(limit)
    console.log(`error ${error.code}`)
    process.exit(1)
  })
} else {
  console.error('usage: service_flood.mjs flood SOCKET COUNT | greet SOCKET')
  process.exit(2)
}
