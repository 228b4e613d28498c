package org.tollmere.brazevo.internal.util.ipc.shmem;

import java.io.File;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import org.tollmere.brazevo.BrazevoCheckedException;

/** Calls every native of libshmemjni and prints what each gives, one line each. */
public class ShmemCheck {
    public static void main(String[] args) throws Exception {
        String token = args[0];
        String missing = args[1];
        try {
            IpcSharedMemoryUtils.allocateSystemResources(missing, 64, false);
            System.out.println("allocate without a token file: no exception");
        } catch (IpcOutOfSystemResourcesException e) {
            System.out.println("allocate without a token file: out of resources " + e.getMessage());
        } catch (BrazevoCheckedException e) {
            System.out.println("allocate without a token file: " + e.getClass().getSimpleName() + " " + e.getMessage());
        }

        long ring = IpcSharedMemoryUtils.allocateSystemResources(token, 16, false);
        int shmId = IpcSharedMemoryUtils.sharedMemoryId(ring);
        System.out.println("ids positive: " + (shmId >= 0 && IpcSharedMemoryUtils.semaphoreId(ring) >= 0));
        long peer = IpcSharedMemoryUtils.attach(shmId, false);
        System.out.println("attached: " + (peer != 0));

        byte[] text = "..hello, ring..".getBytes(StandardCharsets.US_ASCII);
        IpcSharedMemoryUtils.writeSharedMemory(ring, text, 2, 5, 0);
        System.out.println("unread: " + IpcSharedMemoryUtils.unreadCount(peer));
        byte[] into = new byte[12];
        long n = IpcSharedMemoryUtils.readSharedMemory(peer, into, 1, 10, 0);
        System.out.println("read " + n + ": " + new String(into, 1, (int) n, StandardCharsets.US_ASCII));

        ByteBuffer out = ByteBuffer.allocateDirect(32);
        out.put("0123456789abcdefghij".getBytes(StandardCharsets.US_ASCII));
        IpcSharedMemoryUtils.writeSharedMemoryByteBuffer(ring, out, 4, 12, 0);
        ByteBuffer in = ByteBuffer.allocateDirect(32);
        long m = IpcSharedMemoryUtils.readSharedMemoryByteBuffer(peer, in, 0, 32, 0);
        byte[] got = new byte[(int) m];
        in.get(got);
        System.out.println("buffer read " + m + ": " + new String(got, StandardCharsets.US_ASCII));

        try {
            IpcSharedMemoryUtils.writeSharedMemory(ring, text, 10, 20, 0);
            System.out.println("write past the array: no exception");
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("write past the array: ArrayIndexOutOfBoundsException");
        }
        System.out.println("unread after the refused write: " + IpcSharedMemoryUtils.unreadCount(peer));

        IpcSharedMemoryUtils.ipcClose(ring);
        System.out.println("read after close: " + IpcSharedMemoryUtils.readSharedMemory(peer, into, 0, 4, 0));
        try {
            IpcSharedMemoryUtils.writeSharedMemory(ring, text, 0, 1, 0);
            System.out.println("write after close: no exception");
        } catch (BrazevoCheckedException e) {
            System.out.println("write after close: " + e.getClass().getSimpleName() + " " + e.getMessage());
        }

        System.out.println("alive self: " + IpcSharedMemoryUtils.alive((int) ProcessHandle.current().pid()));
        System.out.println("alive nobody: " + IpcSharedMemoryUtils.alive(Integer.parseInt(args[2])));

        IpcSharedMemoryUtils.freeSystemResources(token, peer, false);
        System.out.println("token after first free: " + new File(token).exists());
        IpcSharedMemoryUtils.freeSystemResources(token, ring, false);
        System.out.println("token after second free: " + new File(token).exists());
        IpcSharedMemoryUtils.freeSystemResources(missing, 16);
        System.out.println("done");
    }
}
