/*
 * shmem_test.cpp
 *	  The shared-memory segment across processes: re-attaching at the
 *	  creator's address, the in-use test against a second creator, and the
 *	  removal of a stale segment.
 */
#include "vq_test_ipc.h"

#include <csignal>
#include <fcntl.h>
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
	/* Another server would not hold the first one's segment, as this child inherited it. */
	close(atoi(argv[2]));
	DataDir = argv[1];
	CHILD_CHECK(VQSharedMemoryIsInUse(0, 0));
	CHILD_CHECK(write(atoi(argv[3]), "c", 1) == 1);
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
												 std::to_string(checked[1])},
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
	/* The second creator was the last one out: the name is gone. */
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

TEST(StaleSegment, SegmentOfADeadServerIsRemovedByTheNextCreator)
{
	std::string datadir = make_scratch_dir("stale");

	ASSERT_FALSE(datadir.empty());
	int			status = vq_test_wait_child(vq_test_start_child("crashing_creator_child", {datadir}));

	ASSERT_TRUE(WIFSIGNALED(status));

	std::string path = shm_path_of(datadir);
	struct stat st;

	ASSERT_EQ(stat(path.c_str(), &st), 0) << "the dead creator left no segment";
	DataDir = datadir.data();
	EXPECT_FALSE(VQSharedMemoryIsInUse(0, 0));

	SharedMemoryHeader *hdr = VQSharedMemoryCreate(65536, false, 0);

	EXPECT_EQ(hdr->creatorPID, getpid());
	VQSharedMemoryDetach();
	EXPECT_NE(stat(path.c_str(), &st), 0);
	rmdir(datadir.c_str());
	DataDir = nullptr;
}
