#pragma once

#include "testserver/ServerConfig.h"

// The test server of the end-to-end suites, on loopback and a port the system chooses: the teacher
// 101 ("teacher", "t-pass"), the students 201 ("student", "s-pass") and 202 ("student2",
// "s2-pass"); classrooms 1 "Room One" and 2 "Room Two", both the teacher's.
inline ServerConfig E2EServerConfig()
{
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.accounts = {
        {101, "teacher", "t-pass", "Teacher Li", 1},
        {201, "student", "s-pass", "Student One", 2},
        {202, "student2", "s2-pass", "Student Two", 2},
    };
    ServerClassroom room;
    room.id = 1;
    room.name = "Room One";
    room.ownerLogin = "teacher";
    room.ownerId = 101;
    room.capacity = 30;
    room.groupAddress = 0x014DFFEF; // 239.255.77.1
    room.groupPort = 12001;
    room.bandwidth = 256;
    room.welcome = "Hello class";
    room.fileServerUrl = "http://files";
    ServerClassroom room2 = room;
    room2.id = 2;
    room2.name = "Room Two";
    c.classrooms = {room, room2};
    return c;
}
