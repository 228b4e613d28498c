/*
 * shmem_test.cpp
 *	  The shared-memory segment across processes: re-attaching at the
 *	  creator's address, the in-use test against a second creator, a
 *	  segment that leaves no name behind, and the removal of a segment an
 *	  earlier server left under the data directory's name.
 */
#include "vq_test_ipc.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{

/* What the creator leaves for the child: a text and a pointer into the segment. */
struct Contents
{
	char		text[32];
	char	   *self;
	int			answer;
};

std::string
shm_path_of(const std::string &datadir)
{
	struct stat st;

	if (stat(datadir.c_str(), &st) != 0)
		return "";
	char		name[96];

	snprintf(name, sizeof name, "/dev/shm/vortaq.%lx.%lx", static_cast<unsigned long>(st.st_dev),
			 static_cast<unsigned long>(st.st_ino));
	return name;
}

}								/* namespace */

VQ_TEST_CHILD(reattach_child)
{
	Contents   *c = reinterpret_cast<Contents *>(attach_segment(argv));
	const SharedMemoryHeader *hdr = static_cast<const SharedMemoryHeader *>(UsedShmemSegAddr);

	CHILD_CHECK(hdr->magic == VQShmemMagic);
	CHILD_CHECK(hdr->creatorPID == getppid());
	CHILD_CHECK(strcmp(c->text, "from the creator") == 0);
	/* A pointer stored by the creator is valid here as it is. */
	CHILD_CHECK(c->self == reinterpret_cast<char *>(c));
	c->answer = 42;
	return 0;
}

TEST_F(SegmentTest, ChildReattachesAtCreatorsAddressAndSeesContents)
{
	EXPECT_EQ(static_cast<void *>(header_), VQ_SHMEM_BASE_ADDRESS);
	EXPECT_EQ(header_->magic, VQShmemMagic);
	EXPECT_EQ(header_->freeoffset, 32u);
	EXPECT_EQ(header_->totalsize, 1024u * 1024u);

	Contents   *c = new (space()) Contents;

	strcpy(c->text, "from the creator");
	c->self = reinterpret_cast<char *>(c);
	c->answer = 0;
	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(vq_test_start_child("reattach_child",
																	   segment_args()))),
			  0);
	EXPECT_EQ(c->answer, 42);
}

VQ_TEST_CHILD(wrong_memory_child)
{
	attach_segment(argv);
	return 0;
}

TEST_F(SegmentTest, ReattachRefusesMemoryWithoutTheMagicNumber)
{
	header_->magic = 0;
	EXPECT_EQ(vq_test_exit_code(vq_test_wait_child(vq_test_start_child("wrong_memory_child",
																	   segment_args()))),
			  1);
	header_->magic = VQShmemMagic;
}

/* A second creator of the same data directory: reports and waits while in use. */
VQ_TEST_CHILD(second_creator_child)
{
	/* Another server would not hold the first one's segment and lock, as this child inherited them. */
	close(atoi(argv[2]));
	close(atoi(argv[3]));
	DataDir = argv[1];
	CHILD_CHECK(VQSharedMemoryIsInUse(0, 0));
	CHILD_CHECK(write(atoi(argv[4]), "c", 1) == 1);
	/* The creator lets go while this waits; then the segment is this one's. */
	SharedMemoryHeader *hdr = VQSharedMemoryCreate(65536, false, 0);

	CHILD_CHECK(hdr->creatorPID == getpid());
	return 0;
}

TEST_F(SegmentTest, SecondCreatorFindsItInUseUntilReleased)
{
	int			checked[2];

	ASSERT_EQ(pipe2(checked, O_CLOEXEC), 0);
	VqTestChildGuard second(vq_test_start_child("second_creator_child",
												{datadir_, std::to_string(UsedShmemSegID),
												 std::to_string(UsedShmemLockID), std::to_string(checked[1])},
												{checked[1]}));
	char		c;

	/* Once it found the segment in use, give its creation a try or two, then release. */
	ASSERT_EQ(vq_test_wait_readable(checked[0], 20000), 1);
	ASSERT_EQ(read(checked[0], &c, 1), 1);
	vq_usleep(vq_test_scaled_ms(1200) * 1000L);
	EXPECT_TRUE(VQSharedMemoryIsInUse(0, 0));
	VQSharedMemoryDetach();
	EXPECT_EQ(vq_test_exit_code(second.wait()), 0);
	close(checked[0]);
	close(checked[1]);
	/* The second creator was the last one out. */
	EXPECT_FALSE(VQSharedMemoryIsInUse(0, 0));
}

/* A child holding the segment keeps it in use after its creator let go; its death frees it. */
VQ_TEST_CHILD(holding_child)
{
	attach_segment(argv);
	char		c;

	/* Holds until the test closes its end of the pipe. */
	while (read(atoi(argv[4]), &c, 1) < 0 && errno == EINTR)
		;
	return 0;
}

TEST_F(SegmentTest, AnInheritingChildKeepsItInUseAndNoNameIsLeft)
{
	struct stat st;
	int			hold[2];

	EXPECT_NE(stat(shm_path_of(datadir_).c_str(), &st), 0) << "the segment has a name";
	ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);

	std::vector<std::string> args = segment_args();

	args.push_back(std::to_string(hold[0]));
	VqTestChildGuard child(vq_test_start_child("holding_child", args, {hold[0]}));

	close(hold[0]);
	VQSharedMemoryDetach();
	EXPECT_TRUE(VQSharedMemoryIsInUse(0, 0));
	close(hold[1]);
	EXPECT_EQ(vq_test_exit_code(child.wait()), 0);
	EXPECT_FALSE(VQSharedMemoryIsInUse(0, 0));
}

/* Creates the segment and dies without any clean-up. */
VQ_TEST_CHILD(crashing_creator_child)
{
	DataDir = argv[1];
	VQSharedMemoryCreate(65536, false, 0);
	raise(SIGKILL);
	return 0;
}

TEST(StaleSegment, ADeadCreatorLeavesNothingInUse)
{
	std::string datadir = make_scratch_dir("stale");

	ASSERT_FALSE(datadir.empty());
	int			status = vq_test_wait_child(vq_test_start_child("crashing_creator_child", {datadir}));

	ASSERT_TRUE(WIFSIGNALED(status));

	struct stat st;

	EXPECT_NE(stat(shm_path_of(datadir).c_str(), &st), 0) << "the dead creator left a name";
	DataDir = datadir.data();
	EXPECT_FALSE(VQSharedMemoryIsInUse(0, 0));

	SharedMemoryHeader *hdr = VQSharedMemoryCreate(65536, false, 0);

	EXPECT_EQ(hdr->creatorPID, getpid());
	VQSharedMemoryDetach();
	rmdir(datadir.c_str());
	DataDir = nullptr;
}

/* A segment under the data directory's name, as an earlier server left it, held by the descriptor returned. */
static int
leave_named_segment(const std::string &datadir)
{
	int			fd = open(shm_path_of(datadir).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);

	if (fd >= 0 && flock(fd, LOCK_SH) != 0)
	{
		close(fd);
		return -1;
	}
	return fd;
}

TEST(StaleSegment, ANameLeftByAnEarlierServerIsRemovedOnceNobodyHoldsIt)
{
	std::string datadir = make_scratch_dir("named");

	ASSERT_FALSE(datadir.empty());
	DataDir = datadir.data();

	const std::string path = shm_path_of(datadir);
	struct stat st;
	int			held = leave_named_segment(datadir);

	ASSERT_GE(held, 0);
	/* Held by a process of that server: in use, and not removed. */
	EXPECT_TRUE(VQSharedMemoryIsInUse(0, 0));
	EXPECT_EQ(stat(path.c_str(), &st), 0);
	close(held);
	EXPECT_FALSE(VQSharedMemoryIsInUse(0, 0));

	/* Nobody holds it: the next creator removes it and leaves no name of its own. */
	SharedMemoryHeader *hdr = VQSharedMemoryCreate(65536, false, 0);

	EXPECT_EQ(hdr->creatorPID, getpid());
	EXPECT_NE(stat(path.c_str(), &st), 0) << "the stale name was kept";
	VQSharedMemoryDetach();
	unlink(path.c_str());
	rmdir(datadir.c_str());
	DataDir = nullptr;
}
